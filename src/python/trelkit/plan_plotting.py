"""Pictures of plans: a planned path against its simulation, and a sheet's reachable workspace."""

from __future__ import annotations

import numpy as np
from matplotlib.colors import ListedColormap
from matplotlib.figure import Figure
from matplotlib.lines import Line2D
from matplotlib.patches import Patch

from .planning import OFFSET_UNREACHABLE, TOO_DEEP, TOO_SHALLOW, PathPlan, Workspace
from .plotting import HELD, OBJECT, ROBOT, TRACK, _close

PLANNED = "#1b9e77"
SIMULATED = OBJECT
ROUTE = "#7570b3"
REACHABLE = "#66bd63"
UNREACHABLE = {OFFSET_UNREACHABLE: "#d9d9d9", TOO_DEEP: "#9ecae1", TOO_SHALLOW: "#fdae6b"}


def path_plan_figure(plan: PathPlan) -> Figure:
    """Top view of the planned and simulated object paths with the team's route, and the
    distance between the two paths over time."""
    figure = Figure(figsize=(9.0, 9.0), layout="constrained")
    top, error = figure.subplots(2, 1, height_ratios=[1.7, 1.0])
    formations = plan.formations.astype(np.float64)
    for robot in range(formations.shape[1]):
        top.plot(formations[:, robot, 0], formations[:, robot, 1], color=TRACK, lw=0.8)
    for k in (0, len(formations) - 1):
        top.plot(*_close(formations[k]).T, color=HELD, lw=1.2)
        top.plot(*formations[k].T, "s", ms=5, color=ROBOT, mfc="white" if k == 0 else ROBOT)
    top.plot(*plan.route.T, color=ROUTE, lw=1.2, ls="--")
    top.plot(*plan.planned[:, :2].T, color=PLANNED, lw=3.0, alpha=0.6)
    top.plot(*plan.simulated[:, :2].T, color=SIMULATED, lw=1.0)
    top.set_aspect("equal", adjustable="datalim")
    top.grid(True, color="#e6e6e6", lw=0.6)
    top.set_xlabel("x")
    top.set_ylabel("y")
    top.set_title("Object path (top view)")
    top.legend(handles=[
        Line2D([], [], color=PLANNED, lw=3.0, alpha=0.6, label="planned object path"),
        Line2D([], [], color=SIMULATED, lw=1.0, label="simulated object path"),
        Line2D([], [], color=ROUTE, lw=1.2, ls="--", label="team route (centroid)"),
        Line2D([], [], color=TRACK, lw=0.8, label="robot tracks"),
        Line2D([], [], color=HELD, lw=1.2, label="team at start and end"),
    ], fontsize=8, loc="best", framealpha=0.85)
    miss = np.linalg.norm(plan.simulated - plan.planned, axis=1)
    error.plot(plan.times, miss, color=SIMULATED, lw=1.2, label="simulated - planned")
    error.axhline(plan.tolerance, color="#777777", ls=":", lw=1.0, label="tolerance")
    error.set_yscale("log")
    error.set_xlabel("time")
    error.set_ylabel("distance")
    error.set_title("How far the simulated object is from its plan")
    error.grid(True, color="#e6e6e6", lw=0.6)
    error.legend(fontsize=8, loc="best")
    figure.suptitle(f"planned path: {len(plan.times) - 1} steps of {plan.dt:g}; largest "
                    f"deviation {plan.deviation:.3g} (tolerance {plan.tolerance:.3g})")
    return figure


def workspace_figure(workspace: Workspace) -> Figure:
    """One panel a depth: which offsets (team frame) the team reaches, and why not where not."""
    levels = len(workspace.depths)
    figure = Figure(figsize=(4.6 * levels + 0.6, 6.0), layout="constrained")
    axes = np.atleast_1d(figure.subplots(1, levels, sharex=True, sharey=True))
    names = ["reachable", *UNREACHABLE]
    colours = ListedColormap([REACHABLE, *UNREACHABLE.values()])
    shape = workspace.sheet.astype(np.float64) - workspace.sheet.astype(np.float64).mean(axis=0)
    dx = (workspace.xs[1] - workspace.xs[0]) / 2 if len(workspace.xs) > 1 else 0.5
    dy = (workspace.ys[1] - workspace.ys[0]) / 2 if len(workspace.ys) > 1 else 0.5
    box = (workspace.xs[0] - dx, workspace.xs[-1] + dx, workspace.ys[0] - dy,
           workspace.ys[-1] + dy)
    for k, ax in enumerate(axes):
        codes = np.vectorize(lambda r: names.index(r or "reachable"))(workspace.reasons[k])
        ax.imshow(codes, origin="lower", extent=box, cmap=colours, vmin=-0.5,
                  vmax=len(names) - 0.5, interpolation="nearest")
        ax.plot(*_close(workspace.contractions[k] * shape).T, color=HELD, lw=1.2)
        ax.plot(*workspace.natural[k], "o", ms=7, color=OBJECT, mec="black")
        ax.set_title(f"depth {workspace.depths[k]:.4g} (even draw-in "
                     f"{workspace.contractions[k]:.3g})\n{workspace.reachable[k].mean():.0%} "
                     "reachable", fontsize=10)
        ax.set_xlabel("offset along the heading")
        ax.set_aspect("equal")
    axes[0].set_ylabel("offset across the heading")
    handles = [Patch(color=c, label=n) for n, c in
               zip(names, [REACHABLE, *UNREACHABLE.values()])]
    handles += [Line2D([], [], color=HELD, lw=1.2, label="even draw-in"),
                Line2D([], [], ls="", marker="o", color=OBJECT, mec="black",
                       label="object under the even draw-in")]
    axes[-1].legend(handles=handles, loc="upper right", fontsize=7, framealpha=0.85)
    figure.suptitle(f"Reachable object offsets of a {len(workspace.sheet)}-robot team")
    return figure
