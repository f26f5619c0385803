#!/usr/bin/env python3
"""The search view's work per keystroke over 2,000 memos of about 2 KB, with
200 more in the archive and 200 in the trash, in the real main page.

For every prefix of a few typed queries (one keystroke each), the page's
own clock (performance.now) times the view's redraw for that query, layout
of the new cards included, in the memo tab (which lists the tabs and the
archive) and in the trash tab. The reference of each keystroke is a plain
loop in the same page over the same texts (the memos' titles and plain
texts, prepared once): lower-case each one and look for the query in it.
Each figure is the median of five runs of that keystroke, each run the mean
of four timed together (the page's clock counts whole milliseconds).

- search_keystroke: per keystroke, the redraw against the plain loop.
  Goal: at most 2 times, and at most 16 ms (summary).
- The first drawing after start, which prepares every memo's text once, is
  noted beside it.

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

MEASURE_JS = """
const queries = %s;
const runs = 5;
const together = 4;
const input = document.getElementById('search-input');
const results = document.getElementById('search-results');
const median = (xs) => xs.slice().sort((a, b) => a - b)[xs.length >> 1];
openSearch();
const texts = {};
for (const tab of ['memos', 'trash']) {
  texts[tab] = searchSource(tab).map((h) => String(h.memo.title || '') + '\\n' + plainText(h.memo.html || ''));
}
let t0 = performance.now();
searchTab = 'memos';
renderSearch();
void results.offsetHeight;
const firstDraw = performance.now() - t0;
const samples = [];
let sink = 0;
for (const tab of ['memos', 'trash']) {
  searchTab = tab;
  for (const query of queries) {
    for (let n = 1; n <= query.length; n += 1) {
      const typed = query.slice(0, n);
      const own = [];
      const ref = [];
      const q = typed.trim().toLowerCase();
      input.value = typed;
      for (let r = 0; r < runs; r += 1) {
        // The page's clock counts whole milliseconds: each figure is the
        // mean of a few runs timed together.
        t0 = performance.now();
        for (let k = 0; k < together; k += 1) {
          renderSearch();
          void results.offsetHeight;
        }
        own.push((performance.now() - t0) / together);
        t0 = performance.now();
        for (let k = 0; k < together; k += 1) {
          let hits = 0;
          for (const t of texts[tab]) if (t.toLowerCase().includes(q)) hits += 1;
          sink += hits;
        }
        ref.push((performance.now() - t0) / together);
      }
      samples.push({ tab, typed, own: median(own), ref: median(ref),
                     cards: results.querySelectorAll('.result-card').length });
    }
  }
}
input.value = '';
closePanel();
return { firstDraw, samples, sink };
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
            worst = []
            for round_no in range(rounds):
                out = program.eval("main", MEASURE_JS % json.dumps(QUERIES, ensure_ascii=False), timeout=600)
                if round_no == 0:
                    lib.note("search_keystroke", f"first drawing (prepares every text): {out['firstDraw']:.1f} ms")
                for s in out["samples"]:
                    lib.result("search_keystroke", s["own"], s["ref"], "ms", goal=GOAL_RATIO)
                    lib.log(f"{s['tab']:5} {s['typed']!r:16} {s['own']:6.2f} ms  ref {s['ref']:6.2f} ms  "
                            f"{s['cards']} cards")
                worst.extend(s["own"] for s in out["samples"])
            print(f"SUMMARY search_keystroke per keystroke: median {statistics.median(worst):.2f} ms, "
                  f"max {max(worst):.2f} ms (goal at most {GOAL_MS} ms)", flush=True)
        finally:
            program.cleanup()
    finally:
        display.close()


if __name__ == "__main__":
    main()
