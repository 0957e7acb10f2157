#!/usr/bin/python3
"""Draws time per engine update against the robot count, on log-log axes, from the JSON output
of trelkit_bench:

    trelkit_bench --benchmark_filter=BM_Update --benchmark_repetitions=3 \
        --benchmark_out=update.json
    bench/plot_update_scaling.py update.json update_scaling.png

With repetitions, every point is the median CPU time of its benchmark.

Lines: the default path on random feasible formations and on drawn-in copies, the reference
path (as far as the benchmark runs it), and on a second axis the candidate sets per update and
the sets that the default path tried one by one. Prints the slope of the default path between
20 and the largest count.
"""

import json
import math
import re
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def read_rows(path):
    """One row per benchmark: the median of its repetitions where the run has them (for example
    --benchmark_repetitions=3), else its one run."""
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    rows = {}
    medians = {}
    for b in data["benchmarks"]:
        m = re.match(r"(BM_\w+)/n:(\d+)/(\w+):(\d)", b["name"])
        if not m:
            continue
        key = (m.group(1), int(m.group(2)), m.group(3), int(m.group(4)))
        if b.get("run_type") == "iteration":
            rows.setdefault(key, b)
        elif b.get("aggregate_name") == "median":
            medians[key] = b
    rows.update(medians)
    return rows


def to_ms(row):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[row["time_unit"]]
    return row["cpu_time"] * scale


def series(rows, name, flag, value):
    points = sorted((n, value(r)) for (b, n, _, f), r in rows.items() if b == name and f == flag)
    return [p[0] for p in points], [p[1] for p in points]


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    rows = read_rows(sys.argv[1])
    fig, ax = plt.subplots(figsize=(7, 5))
    n, t = series(rows, "BM_Update", 0, to_ms)
    ax.loglog(n, t, "o-", label="default path, random feasible")
    dn, dt = series(rows, "BM_UpdateDrawnInCopy", 0, to_ms)
    if dn:
        ax.loglog(dn, dt, "s-", label="default path, drawn-in copies")
    rn, rt = series(rows, "BM_Update", 1, to_ms)
    ax.loglog(rn, rt, "^-", label="reference path")
    ax.set_xlabel("robots n")
    ax.set_ylabel("CPU time per update [ms]")
    ax.grid(True, which="both", alpha=0.3)
    sets_axis = ax.twinx()
    sets_axis.set_yscale("log")
    sn, sets = series(rows, "BM_Update", 0, lambda r: r["sets"])
    tn, tried = series(rows, "BM_Update", 0, lambda r: r["sets"] * r.get("tried", 1.0))
    sets_axis.loglog(sn, sets, "k:", label="candidate sets")
    sets_axis.loglog(tn, tried, "k--", label="sets tried")
    sets_axis.set_ylabel("sets per update")
    lines = ax.get_lines() + sets_axis.get_lines()
    ax.legend(lines, [l.get_label() for l in lines], loc="upper left", fontsize=8)
    fig.tight_layout()
    fig.savefig(sys.argv[2], dpi=120)
    times = dict(zip(n, t))
    if 20 in times and max(n) > 20:
        last = max(n)
        slope = math.log(times[last] / times[20]) / math.log(last / 20)
        print(f"slope of the default path from n = 20 to {last}: {slope:.2f}")


if __name__ == "__main__":
    main()
