#!/usr/bin/env python3
"""The search view's work per keystroke over 2,000 memos of about 2 KB, with
200 more in the archive and 200 in the trash, in the real main page.

For every prefix of a few typed queries (one keystroke each), the page's
own clock (performance.now) times the view's redraw for that query, layout
of the new cards included, in the memo tab (which lists the tabs and the
archive) and in the trash tab. The reference of each keystroke is a plain
loop in the same page over the same texts (the memos' titles and plain
texts, prepared once): lower-case each one and look for the query in it.
Each query is typed seven times over; each figure is the median of that
keystroke's seven timings (the page's clock counts whole milliseconds).

- search_keystroke: per keystroke in the memo tab, the redraw against the
  plain loop. Goal: at most 2 times, and at most 16 ms (summary). The trash
  tab's keystrokes, over 200 texts, are held against the 16 ms only.
- Opening the view, how long after it the view's own preparation of every
  memo's text (in short slices) is done, and the first query after that,
  are noted beside it.

Environment: PELBO_BENCH_REPEAT (rounds over the queries, default 1),
PELBO_BIN, PELBO_PROBE.
"""
import json
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import _benchlib as lib  # noqa: E402

TABS, ARCHIVED, TRASHED = 2000, 200, 200
LINE = "<div>오늘 할 일: 장보기, 은행 들르기, 보고서 마무리 — call Kim at 3pm</div>"
WORDS = ["회의록", "여행 계획", "독서 노트", "운동 기록", "가계부", "아이디어", "Project Alpha", "레시피"]
QUERIES = ["보고서 마무리", "call kim", "메모 1234", "여행계획"]
GOAL_RATIO = 2
GOAL_MS = 16
PREPARE_SLICE_MS = 6  # the page's preparation slice

# Opens the view, as a click does, and prepares the reference texts once;
# answers how long the opening took.
OPEN_JS = """
const t0 = performance.now();
openSearch();
const open = performance.now() - t0;
window.__refTexts = {};
for (const tab of ['memos', 'trash']) {
  window.__refTexts[tab] = searchSource(tab).map((h) => String(h.memo.title || '') + '\\n' + plainText(h.memo.html || ''));
}
window.__openedAt = performance.now();
window.__readyAt = null;
const watch = setInterval(() => {
  if (!searchTextsReady) return;
  window.__readyAt = performance.now();
  clearInterval(watch);
}, 5);
return { open };
"""

# Once the view has prepared its texts: answers how long after the opening
# that was, the redraw of the view and the first query.
FIRST_JS = """
const ready = window.__readyAt - window.__openedAt;
const results = document.getElementById('search-results');
searchTab = 'memos';
let t0 = performance.now();
renderSearch();
void results.offsetHeight;
const view = performance.now() - t0;
const input = document.getElementById('search-input');
input.value = 'q';
t0 = performance.now();
renderSearch();
void results.offsetHeight;
const prepare = performance.now() - t0;
input.value = '';
return { ready, view, prepare };
"""

# One query typed key by key in one tab, a few times over (a probe
# evaluation has 25 s). Each key is timed as it comes, after the key before
# it, as the view meets it when a person types.
MEASURE_JS = """
const [tab, query] = %s;
const rounds = 7;
const input = document.getElementById('search-input');
const results = document.getElementById('search-results');
const texts = window.__refTexts[tab];
const median = (xs) => xs.slice().sort((a, b) => a - b)[xs.length >> 1];
searchTab = tab;
const own = [];
const ref = [];
let sink = 0;
for (let r = 0; r < rounds; r += 1) {
  input.value = '';
  renderSearch();
  void results.offsetHeight;
  for (let n = 1; n <= query.length; n += 1) {
    const typed = query.slice(0, n);
    input.value = typed;
    let t0 = performance.now();
    renderSearch();
    void results.offsetHeight;
    (own[n - 1] = own[n - 1] || []).push(performance.now() - t0);
    const q = typed.trim().toLowerCase();
    t0 = performance.now();
    let hits = 0;
    for (const t of texts) if (t.toLowerCase().includes(q)) hits += 1;
    (ref[n - 1] = ref[n - 1] || []).push(performance.now() - t0);
    sink += hits;
  }
}
const samples = own.map((xs, i) => ({ tab, typed: query.slice(0, i + 1), own: median(xs), ref: median(ref[i]),
  cards: 0 }));
samples[samples.length - 1].cards = results.querySelectorAll('.result-card').length;
input.value = '';
return { samples, sink };
"""


def memo(i, **extra):
    html = f"<div>메모 {i}: {WORDS[i % len(WORDS)]}</div>"
    while len(html.encode()) < 2000:
        html += LINE
    return dict({"id": f"m{i}", "title": f"{WORDS[i % len(WORDS)]} {i}", "html": html, "color": "#fae5a0",
                 "createdAt": 1700000000000 + i}, **extra)


def data_files():
    now_ms = int(time.time() * 1000)  # recent deletions, which the start keeps
    records = [memo(i) for i in range(TABS)] + [memo(TABS + i, archived=True) for i in range(ARCHIVED)]
    trash = [{"memo": memo(TABS + ARCHIVED + i), "index": i, "deletedAt": now_ms} for i in range(TRASHED)]
    return json.dumps(records, ensure_ascii=False), trash


def main():
    rounds = lib.env_int("PELBO_BENCH_REPEAT", 1)
    display = lib.harness.Display(window_manager=True)
    try:
        memos_text, trash = data_files()
        program = lib.harness.Program(display)
        try:
            program.write_data_file("memos.json", memos_text)
            program.write_data_file("trash.json", json.dumps(trash, ensure_ascii=False))
            program.start()
            lib.harness.wait_until(lambda: program.js("main", "typeof memosLoaded !== 'undefined' && memosLoaded"),
                                   timeout=120, what="memos loaded")
            opened = program.eval("main", OPEN_JS, timeout=120)
            lib.harness.wait_until(lambda: program.js("main", "window.__readyAt !== null"), timeout=60,
                                   interval=0.05, what="search texts prepared")
            first = program.eval("main", FIRST_JS, timeout=120)
            lib.note("search_keystroke", f"opening the view: {opened['open']:.0f} ms; its texts prepared in "
                     f"{PREPARE_SLICE_MS} ms slices, ready {first['ready']:.0f} ms after; then the view's redraw "
                     f"{first['view']:.0f} ms and the first query {first['prepare']:.0f} ms")
            own = {"memos": [], "trash": []}
            for _ in range(rounds):
                for tab in ("memos", "trash"):
                    for query in QUERIES:
                        out = program.eval("main", MEASURE_JS % json.dumps([tab, query], ensure_ascii=False),
                                           timeout=60)
                        for s in out["samples"]:
                            # The trash tab scans 200 texts only: its figure is
                            # held against the 16 ms alone.
                            if tab == "memos":
                                lib.result("search_keystroke", s["own"], s["ref"], "ms", goal=GOAL_RATIO)
                            lib.log(f"{s['tab']:5} {s['typed']!r:16} {s['own']:6.2f} ms  ref {s['ref']:6.2f} ms")
                            own[tab].append(s["own"])
            for tab, label in (("memos", "memo tab (tabs and archive, 2,200 memos)"), ("trash", "trash tab (200)")):
                print(f"SUMMARY search_keystroke {label}: median {statistics.median(own[tab]):.1f} ms, "
                      f"max {max(own[tab]):.1f} ms per keystroke (goal at most {GOAL_MS} ms)", flush=True)
        finally:
            program.cleanup()
    finally:
        display.close()


if __name__ == "__main__":
    main()
