"""The planner's success rate and time per target on random sheets, and a path's error.

Usage: planner_benchmark.py [TARGETS_PER_SIZE] [SEED]   (with trelkit on PYTHONPATH; n = 4 to 12)

Each target is reachable by construction: the object under a randomly shaped team (an even
draw-in by 0.45 to 0.9, every robot nudged, turned and moved at random) that the engine solves.
The planner starts from its own shapes, so a miss is the planner's, and its error says why.
"""

import math
import sys
import time

import numpy as np

import trelkit
from trelkit import Planner, UnreachableTargetError, _planner

HOLD = 2.4


def rotation(angle):
    c, s = math.cos(angle), math.sin(angle)
    return np.array([[c, -s], [s, c]])


def random_sheet(rng, n):
    angles = np.sort(rng.uniform(0, 2 * np.pi, n))
    radii = rng.uniform(0.6, 1.4, n)
    return np.float32(np.stack([radii * np.cos(angles), radii * np.sin(angles)], axis=1) * 2)


def reachable_target(rng, sheet, teams=200):
    """A target and its team frame, or None when `teams` random teams hold nothing (a sheet
    with two vertices close together rarely gives a feasible nudged team)."""
    extent = float((sheet.max(axis=0) - sheet.min(axis=0)).max())
    for _ in range(teams):
        draw_in = rng.uniform(0.45, 0.9)
        shape = (sheet - sheet.mean(axis=0)) * draw_in
        shape += rng.normal(0, 0.2 * (1 - draw_in) * extent, shape.shape)
        formation = np.float32(shape @ rotation(rng.uniform(-3, 3)).T + rng.normal(0, 3, 2))
        try:
            po = trelkit.solve(HOLD, sheet, formation).selected.po.astype(np.float64)
        except trelkit.TrelError:
            continue
        f = formation.astype(np.float64)
        centre = f.mean(axis=0)
        u, _, vt = np.linalg.svd((sheet - sheet.mean(axis=0)).T @ (f - centre))
        turn = (u @ vt).T
        heading = math.atan2(turn[1, 0], turn[0, 0])
        return turn.T @ (po[:2] - centre), HOLD - po[2], centre, heading
    return None


def sheet_and_target(rng, n):
    while True:
        sheet = random_sheet(rng, n)
        target = reachable_target(rng, sheet)
        if target is not None:
            return sheet, target


def success(n, count, rng):
    times, native_times, reasons = [], [], {}
    ambiguous = astray = 0
    for _ in range(count):
        sheet, (offset, depth, centre, heading) = sheet_and_target(rng, n)
        planner = Planner(HOLD, sheet)
        native = planner._native_arguments(np.asarray(offset), float(depth), centre,
                                           rotation(heading), None, 8, 200)
        start = time.perf_counter()
        _planner.place(*native)  # the C++ planner alone, for the layer's overhead
        native_times.append(time.perf_counter() - start)
        start = time.perf_counter()
        try:
            placement = planner.place(offset, depth, centroid=centre, heading=heading)
        except UnreachableTargetError as error:
            reasons[error.reason] = reasons.get(error.reason, 0) + 1
        else:
            ambiguous += not placement.unique
            astray += not placement.default_selects_planned
        times.append(time.perf_counter() - start)
    planned = count - sum(reasons.values())
    print(f"n = {n:2d}: {planned}/{count} planned ({planned / count:.0%}); time per target "
          f"median {1e3 * np.median(times):.2f} ms, 90th percentile "
          f"{1e3 * np.percentile(times, 90):.1f} ms, max {1e3 * max(times):.0f} ms; "
          f"misses by reason {reasons or 'none'}; {ambiguous} placements with other stable "
          f"branches, {astray} where the default reference selects another; the C++ call "
          f"alone median {1e3 * np.median(native_times):.2f} ms", flush=True)


def path_error():
    sheet = np.float32([[0, 0], [2.2, 0.1], [2.6, 1.7], [1.1, 2.5], [-0.4, 1.5]])
    planner = Planner(1.2, sheet, min_spacing=0.2)
    start = time.perf_counter()
    plan = planner.path([0, 2, 4, 6], [[0, 0], [1.0, 0.3], [1.5, 1.2], [1.0, 2.0]],
                        [0.8, 0.95, 0.7, 0.8], heading=0.3, offset=(0.2, -0.1))
    took = time.perf_counter() - start
    print(f"path: {len(plan.times) - 1} steps planned in {took:.2f} s; simulated object "
          f"within {plan.deviation:.3g} of the plan ({plan.deviation / plan.extent:.2g} of the "
          f"sheet's extent; tolerance {plan.tolerance:.3g}); largest step "
          f"{plan.largest_move:.4g} against {plan.planned_step:.4g} planned; largest robot "
          f"speed {plan.largest_robot_speed:.3g} and acceleration "
          f"{plan.largest_robot_acceleration:.3g}, object {plan.largest_object_speed:.3g} and "
          f"{plan.largest_object_acceleration:.3g}")


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 50
    rng = np.random.default_rng(int(sys.argv[2]) if len(sys.argv) > 2 else 2026)
    for n in (4, 6, 8, 10, 12):
        success(n, count, rng)
    path_error()


if __name__ == "__main__":
    main()
