"""The manual and the patch notes: windows of their own that open centred on
the pointer's monitor in the current theme, only come forward when open, and
the patch notes that open by themselves after an update."""
import json
import time
import unittest

from harness import DisplayTestCase, Program, wait_until

# Answers settings_snapshot in the page itself (a stand-in for the settings
# commands); every other command still goes to the program.
def snapshot_stub(snapshot):
    return r"""
(() => {
  const handler = window.webkit.messageHandlers.pelbo;
  const post = handler.postMessage.bind(handler);
  window.__opened = [];
  handler.postMessage = (message) => {
    if (message && message.cmd === 'settings_snapshot') return Promise.resolve(%s);
    if (message && message.cmd === 'open_url') window.__opened.push(JSON.parse(message.args).url);
    return post(message);
  };
})();
""" % json.dumps(snapshot)

SIZES = {"manual": (440, 620), "patchnotes": (420, 540)}


class DocumentWindows(DisplayTestCase):
    def launch(self, settings=None, program=None):
        p = program or Program(self.display)
        if program is None:
            self.addCleanup(p.cleanup)
        if settings is not None:
            p.write_data_file("settings.json", json.dumps(settings))
        p.start()
        return p

    def open_window(self, p, label):
        """Opens the manual or the patch notes from the main page and waits for its page."""
        self.assertEqual(p.invoke("main", f"{label}_open"), {"ok": None})
        p.wait_for_page(label)

    def work_area(self):
        values = self.display.run("xprop", "-root", "_NET_WORKAREA").split("=")[1].split(",")
        return [int(v) for v in values[:4]]

    def assert_centred(self, p, label):
        ax, ay, aw, ah = self.work_area()
        w, h = SIZES[label]
        g = wait_until(lambda: (g := p.geometry(label))["mapped"] and g, what=f"{label} shown")
        self.assertEqual((g["w"], g["h"]), (w, h))
        self.assertEqual((g["x"], g["y"]), (ax + (aw - w) // 2, ay + (ah - h) // 2))

    def active_label(self, p):
        active = int(self.display.xdotool("getactivewindow").strip())
        for label, w in p.windows().items():
            if w.get("xid") == active:
                return label
        return None

    def record_themes(self, p):
        p.eval("main", """window.__themes = [];
            window.__PELBO__.listen('ui:theme', (e) => window.__themes.push(e.payload));
            return true;""")

    def test_patch_notes_open_after_an_update_and_not_on_the_next_start(self):
        self.display.xdotool("mousemove", 300, 300)
        p = self.launch({"lastSeenVersion": "1.0.13"})
        p.wait_for_page("patchnotes")
        self.assert_centred(p, "patchnotes")
        self.assertEqual(p.js("patchnotes", "document.title"), "업데이트 내역")
        self.assertIn("업데이트 내역: 1.0.13 -> 1.1.1", "\n".join(p.log_lines()))
        wait_until(lambda: self.active_label(p) == "patchnotes", what="patch notes focused")
        p.stop()

        p.start()
        time.sleep(2)
        self.assertNotIn("patchnotes", p.windows())
        self.assertFalse(any("업데이트 내역" in l for l in p.log_lines()))

    def test_a_first_start_opens_no_patch_notes(self):
        p = self.launch()
        time.sleep(1.5)
        self.assertNotIn("patchnotes", p.windows())

    def test_opening_again_only_focuses_the_open_window(self):
        p = self.launch()
        self.record_themes(p)
        for label in ("manual", "patchnotes"):
            self.open_window(p, label)
            self.assert_centred(p, label)
            self.assertEqual(self.active_label(p), label)
        self.assertEqual(p.js("main", "window.__themes"), [False, False])
        self.assertFalse(p.js("manual", "window.__pelboThemeLight"))
        self.assertFalse(p.js("manual", "document.body.classList.contains('theme-light')"))

        # Moved away and covered by the patch notes, the manual comes forward
        # where it was, and nothing is rebuilt or re-themed.
        self.display.xdotool("windowmove", p.xid("manual"), 50, 60)
        wait_until(lambda: p.geometry("manual")["x"] == 50, what="manual moved")
        p.js("manual", "window.__marker = 'same page'")
        self.assertEqual(p.invoke("main", "manual_open"), {"ok": None})
        wait_until(lambda: self.active_label(p) == "manual", what="manual focused again")
        g = p.geometry("manual")
        self.assertEqual((g["x"], g["y"], g["w"], g["h"]), (50, 60, 440, 620))
        self.assertEqual(p.js("manual", "window.__marker"), "same page")
        self.assertEqual(p.js("main", "window.__themes"), [False, False])

        # The close button and Escape close them; the next open builds anew.
        g = p.geometry("manual")
        close = p.js("manual", "(() => { const r = document.getElementById('doc-close').getBoundingClientRect();"
                               " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
        self.display.xdotool("mousemove", int(g["x"] + close[0]), int(g["y"] + close[1]))
        self.display.xdotool("click", 1)
        wait_until(lambda: "manual" not in p.windows(), what="manual closed by its button")
        self.display.xdotool("windowactivate", "--sync", p.xid("patchnotes"))
        self.display.xdotool("key", "Escape")
        wait_until(lambda: "patchnotes" not in p.windows(), what="patch notes closed by Escape")
        self.open_window(p, "manual")
        self.assert_centred(p, "manual")

    def test_a_light_theme_shows_from_the_first_frame(self):
        p = self.launch({"themeLight": True, "lastSeenVersion": "1.1.1"})
        self.open_window(p, "manual")
        self.assertTrue(p.js("manual", "window.__pelboThemeLight"))
        self.assertTrue(p.js("manual", "document.body.classList.contains('theme-light')"))
        self.assertEqual(p.js("manual", "getComputedStyle(document.body).backgroundColor"), "rgb(245, 246, 248)")
        # A later theme event switches it at once.
        p.eval("manual", "window.__PELBO__.emit('ui:theme', 'false'); return true;")
        self.assertFalse(p.js("manual", "document.body.classList.contains('theme-light')"))
        self.assertEqual(p.js("manual", "getComputedStyle(document.body).backgroundColor"), "rgb(35, 38, 46)")

    def test_the_manual_lists_every_section_with_windows_wording(self):
        p = self.launch()
        self.open_window(p, "manual")
        sections = p.js("manual", "Array.from(document.querySelectorAll('h2')).map((h) => h.textContent)")
        self.assertEqual(sections, ["메모", "서식", "사진", "검색", "플로팅 · 알림 · 잠금", "달력 · 일정", "창 · 자리",
                                    "설정", "알아두면 좋은 것"])
        terms = p.js("manual", """Array.from(document.querySelectorAll('h2 + dl')).map((dl) =>
            Array.from(dl.querySelectorAll('dt')).map((dt) => dt.firstChild.textContent.trim()))""")
        self.assertEqual(terms[4], ["플로팅으로 띄우기", "탭을 끌어내서 띄우기", "고정(핀)", "알림", "잠금"])
        self.assertEqual(len(terms[7]), 8)
        self.assertEqual(p.js("manual", "document.querySelectorAll('ul.tips li').length"), 4)
        self.assertEqual(p.js("manual", "document.querySelector('h1').textContent"), "Pelbo 기능 설명서")
        self.assertIn("트레이 아이콘", p.js("manual", "document.querySelector('.sub').textContent"))
        self.assertEqual(p.js("manual", "document.getElementById('doc-close').dataset.tip"), "닫기")

    def test_the_running_version_is_marked_and_feedback_opens_outside(self):
        p = self.launch()
        self.open_window(p, "patchnotes")
        versions = p.js("patchnotes", "Array.from(document.querySelectorAll('.ver')).map((s) => s.dataset.v)")
        self.assertEqual(versions, ["1.1.1", "1.1.0", "1.0.13"])
        for version, marked in (("1.1.1", "1.1.1"), ("1.1.2", None)):
            p.reload_with("patchnotes", snapshot_stub({"themeLight": False, "appVersion": version}))
            wait_until(lambda: p.js("patchnotes", "window.docWindow !== undefined"), what="page script")
            time.sleep(0.3)
            got = p.js("patchnotes", """Array.from(document.querySelectorAll('.now')).map((m) =>
                [m.closest('.ver').dataset.v, m.textContent])""")
            self.assertEqual(got, [[marked, "사용 중"]] if marked else [], version)
            if marked:
                # The feedback link goes to the desktop's browser; the page stays.
                p.js("patchnotes", "document.getElementById('feedback-link').click()")
                time.sleep(0.3)
                self.assertEqual(p.js("patchnotes", "window.__opened"), ["https://pelbo.app/feedback"])
                self.assertEqual(p.js("patchnotes", "location.pathname"), "/patchnotes.html")

    def test_the_bar_drags_the_window(self):
        p = self.launch()
        self.open_window(p, "manual")
        g = wait_until(lambda: (g := p.geometry("manual"))["mapped"] and g, what="manual shown")
        self.display.xdotool("mousemove", g["x"] + 150, g["y"] + 12)
        self.display.xdotool("mousedown", 1)
        time.sleep(0.4)  # the page asks the shell, which hands the drag to the window manager
        for step in range(1, 11):
            self.display.xdotool("mousemove", g["x"] + 150 - 20 * step, g["y"] + 12 + 15 * step)
            time.sleep(0.03)
        time.sleep(0.2)
        self.display.xdotool("mouseup", 1)
        target = (g["x"] - 200, g["y"] + 150)
        wait_until(lambda: (p.geometry("manual")["x"], p.geometry("manual")["y"]) == target,
                   what="manual dragged to where the pointer let go")


if __name__ == "__main__":
    unittest.main()
