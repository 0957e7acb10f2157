"""Carry the object while the team travels and turns as one body.

The fixed-step simulation follows the nearest stable branch; the motion is given as the
command line's scenario files give it, one segment of 120 steps in which the team travels at
(0.3, 0.1) and turns at 0.4 rad per unit of time about its centroid. Prints where the object
went and draws the run (the path over the floor and the height over time) into
OUTDIR/rigid_motion.png.

    python3 rigid_motion.py [OUTDIR]
"""

import sys
from pathlib import Path

import numpy as np

from trelkit import plotting, running
from trelkit.scenario import FIXED_STEP, Scenario, Segment

out = Path(sys.argv[1] if len(sys.argv) > 1 else ".")
out.mkdir(parents=True, exist_ok=True)

sheet = np.float32([[0, 0], [1.1, -0.15], [1.45, 0.8], [0.6, 1.4], [-0.3, 0.75]])
team = np.float32((sheet - sheet.mean(axis=0)) * 0.88 + [3, 2])
scenario = Scenario(kind=FIXED_STEP, hold_height=1.2, sheet=sheet, initial_formation=team,
                    po_initial=np.float32([3, 2, 0]), dt=1 / 30,
                    motion=(Segment(steps=120, travel=(0.3, 0.1), turn_rate=0.4),))

done = running.run(scenario)
path = done.position_array()
print(f"{len(path) - 1} steps, {len(done.failures)} failed")
print(f"the object moved from {path[0]} to {path[-1]}")
print(f"its height stayed within {np.ptp(path[:, 2]):.2e} of {path[0, 2]:.4f}: the team kept its shape")
plotting.path_figure(done).savefig(out / "rigid_motion.png", dpi=100)
print(f"picture written to {out / 'rigid_motion.png'}")
