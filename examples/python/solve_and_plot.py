"""Solve one formation and draw it.

Five robots hold a pentagon sheet at 1.2, drawn in to 88 % about its centre and moved to
(3, 2). Prints every equilibrium branch and the robot pair closest to overstretching the
sheet, and draws the problem (top and side view) into OUTDIR/problem.png.

    python3 solve_and_plot.py [OUTDIR]
"""

import sys
from pathlib import Path

import numpy as np

import trelkit

out = Path(sys.argv[1] if len(sys.argv) > 1 else ".")
out.mkdir(parents=True, exist_ok=True)

sheet = np.float32([[0, 0], [1.1, -0.15], [1.45, 0.8], [0.6, 1.4], [-0.3, 0.75]])
team = np.float32((sheet - sheet.mean(axis=0)) * 0.88 + [3, 2])

found = trelkit.solve(1.2, sheet, team, weight=9.81)  # tensions for an object of 1 kg
print(found)
best = found.selected
print(f"the object rests at {best.po} ({best.depth:.3f} below the holding height),")
print(f"held by cables {best.taut_cables} pulling {np.round(best.tension, 2)} N")
print(found.margin.describe())

# The command line's picture of the same problem.
found.plot().savefig(out / "problem.png", dpi=100)
print(f"picture written to {out / 'problem.png'}")
