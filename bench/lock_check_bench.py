"""One unlock attempt: lock_check with a wrong password from the main page,
on the page's own clock (from the call to its answer), against libsodium's
own check of a password against an interactive Argon2id hash in a bare C
program (lock_verify_bare). Goal: at most 1.5 times, that is the Argon2id
time once per attempt and little around it."""
import subprocess

import _benchlib as bl

NAME = "lock_check"
GOAL = 1.5


def bare_ms(attempts):
    out = subprocess.run([bl.bench_binary("lock_verify_bare"), str(attempts)], capture_output=True, text=True,
                         check=True)
    return [float(line) for line in out.stdout.split()]


def main():
    repeat = bl.env_int("PELBO_BENCH_REPEAT", 5)
    with bl.empty_program() as p:
        if p.eval("main", "return await memoAPI.lockSet('4321');") is not True:
            raise SystemExit("lock_set failed")
        for _ in range(repeat):
            ref = sorted(bare_ms(3))[1]
            own = p.eval("main", """
                const times = [];
                for (let i = 0; i < 3; i += 1) {
                  const t0 = performance.now();
                  await memoAPI.lockCheck('not it');
                  times.push(performance.now() - t0);
                }
                return times.sort((a, b) => a - b)[1];""", timeout=60)
            bl.result(NAME, own, ref, "ms", goal=GOAL)


if __name__ == "__main__":
    main()
