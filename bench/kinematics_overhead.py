"""Time the branch derivatives from Python: the package's `kinematics.differentiate` and the
extension module's own call, per call, for n = 10 and 20 (compare with the C++ figures of
trelkit_kinematics_bench, built from the same header).

Usage: kinematics_overhead.py BUILD_DIR   (BUILD_DIR/python holds the package and modules)
"""

import sys
import time

import numpy as np


def team(n):
    """The benchmark's team: an irregular n-gon drawn in by about 0.8, each robot moved."""
    i = np.arange(n)
    angles = 2 * np.pi * (i + 0.3 * np.sin(3.0 * i)) / n
    radii = 1.0 + 0.2 * np.cos(5.0 * i)
    sheet = np.stack([radii * np.cos(angles), radii * np.sin(angles)], axis=1)
    formation = sheet * (0.8 + 0.02 * np.sin(7.0 * i))[:, None] + (3.0, -2.0)
    return sheet.astype(np.float32), formation.astype(np.float32)


def best_per_call(call, repeat=2000):
    best = float("inf")
    for _ in range(5):
        start = time.perf_counter_ns()
        for _ in range(repeat):
            call()
        best = min(best, (time.perf_counter_ns() - start) / repeat)
    return best / 1000.0


def main():
    sys.path.insert(0, f"{sys.argv[1]}/python")
    import trelkit
    from trelkit import _kinematics, kinematics

    print(f"{'n':>3} {'package us':>11} {'module us':>10} {'inverse us':>11}")
    for n in (10, 20):
        sheet, formation = team(n)
        equilibria = trelkit.solve(1.5, sheet, formation)
        branch = equilibria.selected
        taut = np.asarray(branch.taut_cables, dtype=np.int64)
        d = kinematics.differentiate(1.5, sheet, formation, branch)
        package = best_per_call(lambda: kinematics.differentiate(1.5, sheet, formation, branch))
        module = best_per_call(
            lambda: _kinematics.differentiate(1.5, sheet, formation, taut, branch.po, branch.vo))
        inverse = best_per_call(lambda: d.robot_velocities((0.05, 0.02, 0.0), turning_rate=0.0))
        print(f"{n:>3} {package:>11.1f} {module:>10.1f} {inverse:>11.1f}")


if __name__ == "__main__":
    main()
