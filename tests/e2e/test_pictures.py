"""Pictures in memos: the file dialog driven by keys, a picture pasted from
real clipboard programs, what is stored in images/ (sizes, formats,
extensions, refusals), and resizing, moving and cropping with real pointer
drags. The memo file and the stored files are checked."""
import base64
import json
import os
import struct
import subprocess
import tempfile
import time
import unittest
import zlib

from harness import ClipboardSource, DisplayTestCase, PageActions, Program, memo_record, wait_until


def png_bytes(width, height, rgb=(40, 120, 200)):
    """A plain PNG of one colour."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    row = b"\x00" + bytes(rgb) * width
    raw = zlib.compress(row * height, 9)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", raw) + chunk(b"IEND", b""))


def huge_png_header(width, height):
    """A PNG whose header announces width x height, with almost no data."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"\x00" * 64)))


def converted(spec, fmt):
    """A picture made by ImageMagick, e.g. ("80x60", "webp")."""
    with tempfile.TemporaryDirectory() as d:
        out = os.path.join(d, "p." + fmt)
        subprocess.run(["convert", "-size", spec, "gradient:red-blue", out], check=True, capture_output=True)
        with open(out, "rb") as f:
            return f.read()


def file_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def png_size(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n", data[:8]
    return struct.unpack(">II", data[16:24])


def jpeg_size(data):
    assert data[:2] == b"\xff\xd8"
    i = 2
    while i < len(data):
        marker, length = data[i + 1], struct.unpack(">H", data[i + 2:i + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            h, w = struct.unpack(">HH", data[i + 5:i + 9])
            return w, h
        i += 2 + length
    raise AssertionError("no JPEG frame header")


class PictureProgram(PageActions, DisplayTestCase):
    """One program for the class, one memo open in the panel."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.p = Program(cls.display)
        cls.p.write_data_file("memos.json", json.dumps([memo_record("a", "사진", "<div>첫 줄</div>")]))
        cls.p.start()
        wait_until(lambda: cls.p.js("main", "memosLoaded === true"), what="memos loaded")

    @classmethod
    def tearDownClass(cls):
        cls.p.cleanup()
        super().tearDownClass()

    def images(self):
        folder = os.path.join(self.p.data_dir, "images")
        return sorted(os.listdir(folder)) if os.path.isdir(folder) else []

    def stored(self, name):
        with open(os.path.join(self.p.data_dir, "images", name), "rb") as f:
            return f.read()

    def save_image(self, data, ext):
        """save_image from the page, as the editor calls it; answers the path or ""."""
        return self.p.eval("main", f"""
            const bytes = Uint8Array.from(atob({json.dumps(base64.b64encode(data).decode())}), (c) => c.charCodeAt(0));
            return await window.__PELBO__.invoke('save_image', {{ bytes: Array.from(bytes), ext: {json.dumps(ext)} }});""")

    def open_panel(self):
        if self.p.js("main", "openId") != "a":
            self.open_memo(self.p, 0)

    def memo_html(self):
        return json.loads(self.p.read_data_file("memos.json"))[0]["html"]

    def wait_saved(self, predicate, what):
        return wait_until(lambda: predicate(self.memo_html()), timeout=10, what=what)

    def set_editor(self, html):
        self.p.eval("main", f"""const ed = document.getElementById('editor'); ed.innerHTML = {json.dumps(html)};
            placeCaretEnd(ed.lastChild || ed); syncEditor(); return true;""")

    def insert_picture(self, data, ext=".png"):
        """A stored picture put into the editor as the button would; answers its address."""
        path = self.save_image(data, ext)
        self.assertTrue(path)
        src = self.p.js("main", f"window.__PELBO__.convertFileSrc({json.dumps(path)})")
        self.set_editor("<div>첫 줄</div>")
        self.p.eval("main", f"insertImageAt({json.dumps(src)}); return true;")
        wait_until(lambda: self.p.js("main", f"""(() => {{ const i = [...document.querySelectorAll('#editor img')]
            .find((x) => x.getAttribute('src') === {json.dumps(src)}); return !!i && i.complete && i.naturalWidth > 0; }})()"""),
            what="picture shown")
        return src

    def fraction_point(self, selector, fx, fy):
        """Where on the screen a point of an element lies, as fractions of its size."""
        left, top, w, h = self.rect(self.p, selector)
        g = self.p.geometry("main")
        return int(g["x"] + left + w * fx), int(g["y"] + top + h * fy)

    def drag(self, start, end, steps=6):
        x0, y0 = start
        x1, y1 = end
        self.display.xdotool("mousemove", x0, y0)
        time.sleep(0.25)
        self.display.xdotool("mousedown", 1)
        time.sleep(0.1)
        for i in range(1, steps + 1):
            self.display.xdotool("mousemove", int(x0 + (x1 - x0) * i / steps), int(y0 + (y1 - y0) * i / steps))
            time.sleep(0.05)
        self.display.xdotool("mouseup", 1)
        time.sleep(0.2)


class StoredPictures(PictureProgram):
    def test_large_pictures_are_fitted_and_formats_follow_the_rules(self):
        big = png_bytes(3000, 1500)
        webp = converted("80x60", "webp")
        gif = converted("4000x10", "gif")
        jpeg = converted("1600x1600", "jpg")
        cases = [
            ("3000 px PNG", big, ".png", "png", (1400, 700)),
            ("WebP", webp, ".webp", "png", (80, 60)),
            ("JPEG as .JPG", jpeg, ".JPG", "jpg", (1400, 1400)),
        ]
        for name, data, ext, stored_ext, size in cases:
            with self.subTest(case=name):
                path = self.save_image(data, ext)
                self.assertTrue(path.endswith("." + stored_ext), path)
                self.assertEqual(os.path.dirname(path), os.path.join(self.p.data_dir, "images"))
                with open(path, "rb") as f:
                    written = f.read()
                self.assertEqual((png_size if stored_ext == "png" else jpeg_size)(written), size)
        with self.subTest(case="GIF"):
            path = self.save_image(gif, ".gif")
            self.assertTrue(path.endswith(".gif"))
            with open(path, "rb") as f:
                self.assertEqual(f.read(), gif)

    def test_extension_table(self):
        small = png_bytes(20, 10)
        odd = b"not a picture at all"
        cases = [
            (".PNG", small, "png"), ("..png", small, "png"), (".p/ng", small, "png"), (".ｐｎｇ", small, "png"),
            ("." + "a" * 11, small, "png"), ("", small, "png"), (".jpeg", small, "jpg"),
            (".xyz", odd, "xyz"), (".abcdefghij", odd, "abcdefghij"),
            (".p/ng", odd, None), ("../../x", odd, None), (".a.b", odd, None), (".ｐｎｇ", odd, None),
            ("." + "a" * 11, odd, None), ("", odd, None),
        ]
        for ext, data, want in cases:
            with self.subTest(ext=ext, decodable=data is small):
                path = self.save_image(data, ext)
                if want is None:
                    self.assertEqual(path, "")
                    continue
                name = os.path.basename(path)
                self.assertEqual(os.path.dirname(path), os.path.join(self.p.data_dir, "images"))
                self.assertRegex(name, r"^[0-9]+\.[a-z0-9]{1,10}$")
                self.assertEqual(name.rsplit(".", 1)[1], want)
                if data is odd:
                    with open(path, "rb") as f:
                        self.assertEqual(f.read(), odd)

    def test_a_huge_header_and_a_wrong_byte_are_refused(self):
        before = self.images()
        self.assertEqual(self.save_image(huge_png_header(20000, 20000), ".png"), "")
        self.assertEqual(self.images(), before)
        wait_until(lambda: "너무 커서" in (self.p.js("main", "document.getElementById('toast').textContent") or ""),
                   what="toast about the refused picture")
        for bad in ("[1, 256]", "[1, -1]", "[1, 2.5]", "[1, \"2\"]", "[[1]]"):
            with self.subTest(bytes=bad):
                r = self.p.invoke("main", "save_image", {"bytes": json.loads(bad), "ext": ".png"})
                self.assertIn("error", r)
                self.assertIn("bytes", r["error"])
        self.assertEqual(self.images(), before)
        self.assertFalse(self.p._died())


class EditingPictures(PictureProgram):
    def test_corner_resize_and_a_move_with_real_drags(self):
        self.open_panel()
        self.insert_picture(png_bytes(300, 200))
        self.wait_saved(lambda h: 'style="width: 260px; height: auto;"' in h, "capped width stored")
        # Select it with a real click, then pull its south-east corner.
        self.click(self.p, "#editor img")
        wait_until(lambda: self.p.js("main", "getComputedStyle(document.querySelector('.img-handle.corner-se')).display")
                   == "block", what="handles shown")
        self.drag(self.fraction_point(".img-handle.corner-se", 0.5, 0.5),
                  self.fraction_point(".img-handle.corner-se", 0.5 - 60 / 14, 0.5))
        self.wait_saved(lambda h: "width: 200px" in h, "resized width stored")
        # A press and a 2 px wobble neither frees nor saves; a real move does.
        html = self.memo_html()
        self.drag(self.fraction_point("#editor img", 0.5, 0.5), self.fraction_point("#editor img", 0.5, 0.5), steps=1)
        time.sleep(0.6)
        self.assertEqual(self.memo_html(), html)
        start = self.fraction_point("#editor img", 0.5, 0.5)
        self.drag(start, (start[0] + 30, start[1] + 40))
        self.wait_saved(lambda h: 'class="free"' in h, "free picture stored")
        self.assertRegex(self.memo_html(), r'<img [^>]*style="[^"]*left: \d+px; top: \d+px;')

    def test_crop_writes_a_new_file(self):
        self.open_panel()
        src = self.insert_picture(png_bytes(400, 300, (200, 50, 50)))
        before = set(self.images())
        self.click(self.p, "#editor img", button=3)
        wait_until(lambda: self.p.js("main", "!!document.querySelector('.rc-pop')"), what="picture menu")
        self.click(self.p, ".rc-pop .rc-pop-item:nth-child(3)")
        wait_until(lambda: self.p.js("main", "!!document.querySelector('.crop-box')"), what="crop frame")
        # Pull the frame's south-east corner in, then apply.
        self.drag(self.fraction_point(".crop-handle.corner-se", 0.5, 0.5),
                  self.fraction_point(".crop-handle.corner-se", 0.5 - 40 / 14, 0.5 - 30 / 14))
        self.click(self.p, ".crop-ok")
        self.wait_saved(lambda h: src.rsplit("/", 1)[1] not in h and 'class="free"' in h, "cropped picture stored")
        new = set(self.images()) - before
        self.assertEqual(len(new), 1)
        w, h = png_size(self.stored(new.pop()))
        self.assertLess(w, 400)
        self.assertLess(h, 300)
        self.assertGreater(w, 100)


class PicturesFromOutside(PageActions, DisplayTestCase):
    def test_dialog_and_clipboard_pictures_survive_a_restart(self):
        p = Program(self.display)
        self.addCleanup(p.cleanup)
        p.write_data_file("memos.json", json.dumps([memo_record("a", "사진", "<div>첫 줄</div>")]))
        folder = tempfile.mkdtemp(prefix="pelbo-pics-")
        picked = os.path.join(folder, "picked photo.PNG")
        with open(picked, "wb") as f:
            f.write(png_bytes(120, 80))
        p.start()
        wait_until(lambda: p.js("main", "memosLoaded === true"), what="memos loaded")
        self.open_memo(p, 0)

        # The file dialog, driven by keys: the path typed into its location field, Enter.
        self.click(p, "#btn-image")
        dialog = wait_until(lambda: self.display.run("xdotool", "search", "--onlyvisible", "--name", "^사진 넣기$",
                                                     check=False).split(), timeout=15, what="file dialog")[0]
        self.display.xdotool("windowactivate", "--sync", dialog)
        time.sleep(0.5)
        self.display.xdotool("key", "ctrl+l")
        time.sleep(0.3)
        self.type_keys(picked)
        time.sleep(0.5)
        self.display.xdotool("key", "Return")
        wait_until(lambda: p.js("main", "memos[0].html").count("<img") == 1, timeout=20, what="picked picture")

        # A PNG that xclip offers, and one from a GTK program that offers JPEG and PNG.
        for source in (dict(data=png_bytes(90, 70), targets="image/png"),
                       dict(data={"image/jpeg": converted("50x40", "jpg"), "image/png": png_bytes(60, 30)}, gtk=True)):
            clip = ClipboardSource(self.display, **source)
            self.addCleanup(clip.close)
            n = p.js("main", "memos[0].html").count("<img")
            self.click(p, "#editor", dx=4, dy=6)  # into the text, as a person would
            p.eval("main", "placeCaretEnd(document.getElementById('editor').lastElementChild); return true;")
            self.display.xdotool("key", "ctrl+v")
            wait_until(lambda: p.js("main", "memos[0].html").count("<img") == n + 1, timeout=15, what="pasted picture")
            clip.close()

        wait_until(lambda: json.loads(p.read_data_file("memos.json"))[0]["html"].count("<img") == 3, what="saved")
        html = json.loads(p.read_data_file("memos.json"))[0]["html"]
        self.assertNotIn("blob:", html)
        self.assertNotIn("data:", html)
        names = sorted(os.listdir(os.path.join(p.data_dir, "images")))
        self.assertEqual(len(names), 3)
        # The GTK program's PNG was taken before its JPEG.
        self.assertEqual(sorted(png_size(file_bytes(os.path.join(p.data_dir, "images", n))) for n in names),
                         [(60, 30), (90, 70), (120, 80)])
        for n in names:
            self.assertIn(n, html)

        p.stop()
        p.start()
        wait_until(lambda: p.js("main", "memosLoaded === true"), what="memos loaded again")
        self.open_memo(p, 0)
        wait_until(lambda: p.js("main", """[...document.querySelectorAll('#editor img')]
            .filter((i) => i.complete && i.naturalWidth > 0).length""") == 3, what="pictures shown after the restart")


if __name__ == "__main__":
    unittest.main()
