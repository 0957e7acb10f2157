"""Plan where the robots stand to carry the object through waypoints, then replay the plan.

The planner places the team so that the object passes through three waypoints (times,
absolute positions and depths below the holding height), and gives the per-step velocities
of the fixed-step simulation. The plan is replayed as a scenario, as `trelkit simulate` would
replay it, and the planned path is drawn against the simulated one into OUTDIR/plan.png.

    python3 plan_and_replay.py [OUTDIR]
"""

import sys
from pathlib import Path

import numpy as np

import trelkit
from trelkit import plan_plotting, running

out = Path(sys.argv[1] if len(sys.argv) > 1 else ".")
out.mkdir(parents=True, exist_ok=True)

sheet = [[0, 0], [1.1, -0.15], [1.45, 0.8], [0.6, 1.4], [-0.3, 0.75]]
planner = trelkit.Planner(1.2, sheet, min_spacing=0.1)
plan = planner.path([0, 2, 4], [[0, 0], [0.6, 0.2], [0.8, 0.7]], [0.45, 0.5, 0.4])
print(f"{len(plan.velocities)} steps of {plan.dt:.4f}; the simulated path stays within "
      f"{plan.deviation:.2e} of the plan (tolerance {plan.tolerance:.1e}): "
      f"{'within' if plan.within_tolerance else 'NOT within'} tolerance")

replay = running.run(plan.scenario())
replayed = replay.position_array()
gap = float(np.max(np.linalg.norm(replayed - plan.planned, axis=1)))
print(f"replayed as a scenario: {len(replay.failures)} failed steps, largest distance from the "
      f"plan {gap:.2e}")
plan_plotting.path_plan_figure(plan).savefig(out / "plan.png", dpi=100)
print(f"picture written to {out / 'plan.png'}")
