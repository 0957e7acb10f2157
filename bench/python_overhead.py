"""Time TrelFk.update_stable_solutions from Python against the same update in C++.

Usage: python_overhead.py BUILD_DIR

BUILD_DIR holds python/ (the module _trelkit) and bench/trelkit_update_timer, which reads the
same problem from standard input and prints its nanoseconds per update.
"""

import pathlib
import subprocess
import sys
import time

import numpy as np


def problem(n, seed):
    """An irregular star-shaped sheet of n vertices held drawn in, with a stable branch."""
    rng = np.random.default_rng(seed)
    while True:
        angles = (np.arange(n) + 0.7 * (rng.random(n) - 0.5)) * 2 * np.pi / n
        radii = 0.6 + 0.8 * rng.random(n)
        sheet = np.stack([radii * np.cos(angles), radii * np.sin(angles)], axis=1)
        factor = (0.55 + 0.35 * rng.random()) * (1 + 0.08 * (rng.random((n, 1)) - 0.5))
        turn = 2 * np.pi * rng.random()
        rotation = np.array([[np.cos(turn), -np.sin(turn)], [np.sin(turn), np.cos(turn)]])
        formation = (sheet * factor) @ rotation.T + 10 * (rng.random(2) - 0.5)
        df = np.linalg.norm(formation[:, None] - formation[None], axis=2)
        ds = np.linalg.norm(sheet[:, None] - sheet[None], axis=2)
        if np.all(df <= ds * (1 - 1e-4)):
            return np.float32(0.5 + 2 * rng.random()), sheet.astype(np.float32), formation.astype(
                np.float32
            )


def best_per_call(call, repeat):
    best = float("inf")
    for _ in range(5):
        start = time.perf_counter_ns()
        for _ in range(repeat):
            call()
        best = min(best, (time.perf_counter_ns() - start) / repeat)
    return best


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = pathlib.Path(sys.argv[1]).resolve()
    sys.path.insert(0, str(build / "python"))
    import _trelkit as tk

    timer = build / "bench" / "trelkit_update_timer"
    print(f"{'n':>3} {'Python us':>10} {'C++ us':>10} {'overhead us':>12} {'overhead':>9}")
    for n in (4, 6, 10, 16):
        for seed in range(100):
            hold_height, sheet, formation = problem(n, seed)
            engine = tk.TrelFk(float(hold_height), sheet)
            try:
                engine.update_stable_solutions(formation)
                break
            except tk.TrelError:
                continue
        repeat = max(20, 20000 // (n * n * n))
        python_ns = best_per_call(lambda: engine.update_stable_solutions(formation), repeat)
        numbers = [repr(float(hold_height)), str(n)]
        numbers += [repr(float(v)) for v in sheet.ravel()]
        numbers += [repr(float(v)) for v in formation.ravel()]
        cpp = subprocess.run(
            [str(timer), str(repeat)],
            input=" ".join(numbers),
            capture_output=True,
            text=True,
            check=True,
        )
        cpp_ns = float(cpp.stdout)
        overhead = python_ns - cpp_ns
        print(
            f"{n:>3} {python_ns / 1e3:>10.2f} {cpp_ns / 1e3:>10.2f} {overhead / 1e3:>12.2f} "
            f"{100 * overhead / cpp_ns:>8.1f}%"
        )


if __name__ == "__main__":
    main()
