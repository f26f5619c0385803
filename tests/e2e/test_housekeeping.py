"""The tidy-up at start: the daily copy of the memo file, the newest seven
daily copies kept, and pictures nothing mentions removed."""
import json
import os
import time
import unittest
from datetime import datetime, timezone

from harness import DisplayTestCase, Program, memo_file_text, memo_record, wait_until

LONG_AGO = 1_000_000_000  # 2001: older than any pass


class Housekeeping(DisplayTestCase):
    def setUp(self):
        self.p = Program(self.display)
        self.addCleanup(self.p.cleanup)

    def picture(self, name):
        path = self.p.data_file(os.path.join("images", name))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(b"\x89PNG picture")
        os.utime(path, (LONG_AGO, LONG_AGO))
        return path

    def backups(self):
        return sorted(os.listdir(self.p.data_file("backups")))

    def test_daily_copies_and_pictures(self):
        memos = memo_file_text([memo_record("a", "사진", '<img src="asset://localhost/x/images/100.png">')])
        self.p.write_data_file("memos.json", memos)
        self.p.write_data_file("trash.json", json.dumps(
            [{"memo": memo_record("t", "", '<img src="asset://localhost/x/images/200.png">'), "index": 0,
              "deletedAt": int(time.time() * 1000)}]))
        os.makedirs(self.p.data_file("backups"))
        for day in range(1, 10):
            text = '["300.png"]' if day == 9 else "[]"
            self.p.write_data_file(f"backups/memos-2020-01-0{day}.json", text)
        self.p.write_data_file("backups/memos-복구전-1700000000000000000.json", "[]")
        kept = [self.picture(n) for n in ("100.png", "200.png", "300.png")]
        unreferenced = self.picture("400.png")

        self.p.start()
        wait_until(lambda: not os.path.exists(unreferenced), what="the unreferenced picture removed")
        for path in kept:
            self.assertTrue(os.path.exists(path), path)

        today = "memos-" + datetime.now(timezone.utc).strftime("%Y-%m-%d") + ".json"
        self.assertEqual(self.backups(), [f"memos-2020-01-0{d}.json" for d in range(4, 10)] + [today] +
                         ["memos-복구전-1700000000000000000.json"])
        with open(self.p.data_file("backups/" + today), encoding="utf-8") as f:
            self.assertEqual(f.read(), memos)

    def test_a_damaged_memo_file_deletes_nothing(self):
        self.p.write_data_file("memos.json", '[{"id": "a", "html": "<img src=\\"images/100.png')
        pictures = [self.picture(n) for n in ("100.png", "400.png")]
        self.p.start()
        today = "memos-" + datetime.now(timezone.utc).strftime("%Y-%m-%d") + ".json"
        wait_until(lambda: os.path.exists(self.p.data_file("backups/" + today)), what="the daily copy")
        time.sleep(2)  # the picture clean-up follows the copy at once
        for path in pictures:
            self.assertTrue(os.path.exists(path), path)


if __name__ == "__main__":
    unittest.main()
