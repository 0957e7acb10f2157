"""Sweep a team from drawn in to stretched out and plot how the object and its load change.

The team holds the sheet as an even copy scaled by 0.5 to 1.05 about its centre. `solve_many`
solves every formation at once; from about 1.0 on the sheet would have to stretch, so those
formations are infeasible. Draws the object's depth and each cable's share of the load against the scale
into OUTDIR/sweep.png.

    python3 sweep.py [OUTDIR]
"""

import sys
from pathlib import Path

import numpy as np
from matplotlib.figure import Figure

import trelkit

out = Path(sys.argv[1] if len(sys.argv) > 1 else ".")
out.mkdir(parents=True, exist_ok=True)

sheet = np.array([[0, 0], [1.1, -0.15], [1.45, 0.8], [0.6, 1.4], [-0.3, 0.75]])
centre = sheet.mean(axis=0)
scales = np.linspace(0.5, 1.05, 56)
teams = (sheet - centre)[None] * scales[:, None, None] + [3, 2]
sweep = trelkit.solve_many(1.2, sheet, teams)

print(sweep)
for status in trelkit.Status:
    count = int((sweep.status == status).sum())
    if count:
        print(f"{status.name:>22}: {count} formations")
print(f"the deepest object: {np.nanmax(sweep.depth):.3f} at scale {scales[np.nanargmax(sweep.depth)]:.2f}")

figure = Figure(figsize=(8, 6), layout="constrained")
depth_axes, share_axes = figure.subplots(2, 1, sharex=True)
depth_axes.plot(scales, sweep.depth, "o-", ms=3)
depth_axes.set_ylabel("depth below the holding height")
depth_axes.set_title("An even copy of the sheet, scaled about its centre")
for cable in range(len(sheet)):
    share = np.full(len(scales), np.nan)
    for k, record in enumerate(sweep):
        taut = list(record["taut_cables"][: record["taut_count"]])
        if cable in taut:
            share[k] = record["multipliers"][taut.index(cable)]
    share_axes.plot(scales, share, ".-", label=f"cable {cable}")
share_axes.set_xlabel("scale of the team against the sheet")
share_axes.set_ylabel("share of the load (multiplier)")
share_axes.legend(fontsize=8)
figure.savefig(out / "sweep.png", dpi=100)
print(f"picture written to {out / 'sweep.png'}")
