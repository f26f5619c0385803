"""Import of a 5 MiB, 4000 x 3000 JPEG through save_image from the main page
(bytes in the page to the stored file on disk) against GdkPixbuf decode,
scale and encode of the same file in a bare C program (image_import_bare).
Also prints the program's peak memory during the import."""
import json
import os
import subprocess
import tempfile
import time

import _benchlib as bl
import harness

NAME = "image_import"
GOAL = 1.5


def make_jpeg(folder):
    """A 4000 x 3000 JPEG of noise, at least 5 MiB."""
    path = os.path.join(folder, "photo.jpg")
    for quality in (88, 90, 92, 95):
        subprocess.run(["convert", "-size", "4000x3000", "xc:gray", "+noise", "Gaussian", "-quality", str(quality),
                        path], check=True, capture_output=True)
        if os.path.getsize(path) >= 5 * 1024 * 1024:
            break
    return path


def status_kib(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def bare_ms(photo, folder):
    out = subprocess.run([bl.bench_binary("image_import_bare"), photo, os.path.join(folder, "bare.jpg"), "jpeg"],
                         capture_output=True, text=True, check=True)
    return float(out.stdout.strip())


def timed_save(p, bytes_expr):
    """Starts save_image in the page and waits for its answer (it may take
    longer than one evaluation may last); answers {ms, path}."""
    p.eval("main", f"""window.__benchDone = null;
        const bytes = {bytes_expr};
        const t0 = performance.now();
        window.__benchCall = (bytes instanceof Uint8Array ? memoAPI.saveImage(bytes, '.jpg')
            : window.__PELBO__.invoke('save_image', {{ bytes, ext: '.jpg' }}))
          .then((path) => {{ window.__benchDone = {{ ms: performance.now() - t0, path }}; }},
                (e) => {{ window.__benchDone = {{ ms: -1, path: '', error: String(e) }}; }});
        return true;""")
    return harness.wait_until(lambda: p.js("main", "window.__benchDone"), timeout=300, interval=0.02,
                              what="save_image answered")


def main():
    repeat = bl.env_int("PELBO_BENCH_REPEAT", 5)
    folder = tempfile.mkdtemp(prefix="pelbo-bench-img-")
    photo = make_jpeg(folder)
    bl.note(NAME, f"input {os.path.getsize(photo) / 1048576:.2f} MiB, 4000 x 3000 JPEG; stored as 1400 x 1050 JPEG q75")
    with bl.empty_program() as p:
        # The picture's bytes in the page first, as a paste or a crop has them.
        staged = os.path.join(p.data_dir, "input.jpg")
        with open(photo, "rb") as src, open(staged, "wb") as dst:
            dst.write(src.read())
        url = p.js("main", f"window.__PELBO__.convertFileSrc({json.dumps(staged)})")
        n = p.eval("main", f"window.__benchBytes = new Uint8Array(await (await fetch({json.dumps(url)})).arrayBuffer());"
                           " return window.__benchBytes.length;")
        bl.log(f"page holds {n} bytes")
        pid = p.proc.pid
        peaks = []
        for i in range(repeat + 1):
            ref = bare_ms(photo, folder)
            before = status_kib(pid, "VmRSS")
            with open(f"/proc/{pid}/clear_refs", "w") as f:
                f.write("5")  # resets the peak resident size
            result = timed_save(p, "window.__benchBytes")
            peak = status_kib(pid, "VmHWM")
            if not result["path"]:
                raise SystemExit("save_image failed")
            if i == 0:
                continue  # the first import warms the decoder and the page
            peaks.append((peak, before))
            bl.result(NAME, result["ms"], ref, "ms", goal=GOAL)
        # The command's other form, an array of numbers (what a caller
        # without typed arrays sends), read from its text without a value
        # per number.
        array = timed_save(p, "Array.from(window.__benchBytes)")
        bl.note(NAME, f"the same import with the bytes as an array of numbers: {array['ms']:.0f} ms")
        peak, before = max(peaks)
        bl.note(NAME, f"program peak resident {peak / 1024:.0f} MiB during the import "
                      f"({(peak - before) / 1024:.0f} MiB above its {before / 1024:.0f} MiB before)")
        print(f"SUMMARY {NAME}_memory program peak {peak / 1024:.0f} MiB, +{(peak - before) / 1024:.0f} MiB "
              f"over idle", flush=True)


if __name__ == "__main__":
    main()
