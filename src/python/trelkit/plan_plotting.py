"""Pictures of plans: a planned path against its simulation, and a sheet's reachable workspace.

`PathPlan.plot` and `Workspace.plot` call these functions, and so does the command line.
"""

from __future__ import annotations

import numpy as np
from matplotlib.axes import Axes
from matplotlib.colors import ListedColormap
from matplotlib.figure import Figure
from matplotlib.lines import Line2D
from matplotlib.patches import Patch

from .paths import PathPlan, step_rates, velocity_rates
from .plan_values import OFFSET_UNREACHABLE, TOO_DEEP, TOO_SHALLOW
from .plotting import HELD, OBJECT, ROBOT, TRACK, _close, _number_robots
from .workspace import Workspace

PLANNED = "#1b9e77"
SIMULATED = OBJECT
ROUTE = "#7570b3"
REACHABLE = "#66bd63"
UNREACHABLE = {OFFSET_UNREACHABLE: "#d9d9d9", TOO_DEEP: "#9ecae1", TOO_SHALLOW: "#fdae6b"}


def draw_plan_path(ax: Axes, plan: PathPlan) -> None:
    """Top view of the planned and simulated object paths with the team's route; the legend
    goes below the axes, off the data."""
    formations = plan.formations.astype(np.float64)
    for robot in range(formations.shape[1]):
        ax.plot(formations[:, robot, 0], formations[:, robot, 1], color=TRACK, lw=0.8)
    for k in (0, len(formations) - 1):
        ax.plot(*_close(formations[k]).T, color=HELD, lw=1.2)
        ax.plot(*formations[k].T, "s", ms=5, color=ROBOT, mfc="white" if k == 0 else ROBOT)
    _number_robots(ax, formations[-1], ROBOT, "bold")
    ax.plot(*plan.route.T, color=ROUTE, lw=1.2, ls="--")
    ax.plot(*plan.planned[:, :2].T, color=PLANNED, lw=3.0, alpha=0.6)
    ax.plot(*plan.simulated[:, :2].T, color=SIMULATED, lw=1.0)
    ax.set_aspect("equal", adjustable="datalim")
    ax.grid(True, color="#e6e6e6", lw=0.6)
    ax.set_xlabel("x")
    ax.set_ylabel("y")
    ax.set_title("Object path (top view)")
    ax.legend(handles=[
        Line2D([], [], color=PLANNED, lw=3.0, alpha=0.6, label="planned object path"),
        Line2D([], [], color=SIMULATED, lw=1.0, label="simulated object path"),
        Line2D([], [], color=ROUTE, lw=1.2, ls="--", label="team route (centroid)"),
        Line2D([], [], color=TRACK, lw=0.8, label="robot tracks"),
        Line2D([], [], color=HELD, lw=1.2, label="team at start and end (numbered)"),
    ], fontsize=8, loc="upper center", bbox_to_anchor=(0.5, -0.1), ncol=3, frameon=False,
        borderaxespad=0)


def draw_plan_deviation(ax: Axes, plan: PathPlan) -> None:
    """How far the simulated object is from its plan over time, against the tolerance."""
    miss = np.linalg.norm(plan.simulated - plan.planned, axis=1)
    ax.plot(plan.times, miss, color=SIMULATED, lw=1.2, label="simulated - planned")
    ax.axhline(plan.tolerance, color="#777777", ls=":", lw=1.0, label="tolerance")
    ax.set_yscale("log")
    ax.set_xlabel("time")
    ax.set_ylabel("distance")
    ax.set_title("How far the simulated object is from its plan")
    ax.grid(True, color="#e6e6e6", lw=0.6)
    ax.legend(fontsize=8, loc="upper center", bbox_to_anchor=(0.5, -0.2), ncol=2,
              frameon=False, borderaxespad=0)


def draw_plan_rates(ax: Axes, plan: PathPlan) -> None:
    """The fastest robot's speed and acceleration at every step, and the object's, against
    the plan's limits (dotted) where it has them."""
    robot_speed, robot_acceleration = velocity_rates(plan.velocities.astype(np.float64), plan.dt)
    object_speed, object_acceleration = step_rates(plan.simulated, plan.dt)
    speed_times = plan.times[:-1]
    for values, times, colour, style, label in (
            (robot_speed.max(axis=1), speed_times, ROBOT, "-", "robot speed (fastest)"),
            (robot_acceleration.max(axis=1), plan.times, ROBOT, "--", "robot acceleration"),
            (object_speed, speed_times, SIMULATED, "-", "object speed"),
            (object_acceleration, plan.times, SIMULATED, "--", "object acceleration")):
        ax.plot(times, values, color=colour, ls=style, lw=1.1, label=label)
    limits = plan.limits
    for value, colour, style in ((limits.robot_speed, ROBOT, "-"),
                                 (limits.robot_acceleration, ROBOT, "--"),
                                 (limits.object_speed, SIMULATED, "-"),
                                 (limits.object_acceleration, SIMULATED, "--")):
        if value is not None:
            ax.axhline(float(np.min(value)), color=colour, ls=style, lw=0.8, alpha=0.5)
    ax.set_xlabel("time")
    ax.set_ylabel("speed, acceleration")
    ax.set_title("Speeds and accelerations per step (faint lines: limits)")
    ax.grid(True, color="#e6e6e6", lw=0.6)
    ax.legend(fontsize=8, loc="upper center", bbox_to_anchor=(0.5, -0.2), ncol=4,
              frameon=False, borderaxespad=0)


def path_plan_figure(plan: PathPlan) -> Figure:
    """The top view above the distance between the two paths over time and the speeds and
    accelerations per step."""
    figure = Figure(figsize=(9.0, 13.0), layout="constrained")
    top, error, rates = figure.subplots(3, 1, height_ratios=[1.7, 1.0, 1.0])
    draw_plan_path(top, plan)
    draw_plan_deviation(error, plan)
    draw_plan_rates(rates, plan)
    figure.suptitle(f"planned path: {len(plan.times) - 1} steps of {plan.dt:g}; largest "
                    f"deviation {plan.deviation:.3g} (tolerance {plan.tolerance:.3g})")
    return figure


def plot_path_plan(plan: PathPlan, ax: Axes | None = None) -> Figure | Axes:
    """`PathPlan.plot`: a new figure, or the top view drawn into `ax`."""
    if ax is None:
        return path_plan_figure(plan)
    draw_plan_path(ax, plan)
    return ax


_NAMES = ["reachable", *UNREACHABLE]
_COLOURS = [REACHABLE, *UNREACHABLE.values()]


def draw_workspace_level(ax: Axes, workspace: Workspace, level: int) -> None:
    """Which offsets (team frame) the team reaches at one depth, and why not where not."""
    if not 0 <= level < len(workspace.depths):
        raise IndexError(f"level {level} is not among the {len(workspace.depths)} depths")
    shape = workspace.sheet.astype(np.float64) - workspace.sheet.astype(np.float64).mean(axis=0)
    dx = (workspace.xs[1] - workspace.xs[0]) / 2 if len(workspace.xs) > 1 else 0.5
    dy = (workspace.ys[1] - workspace.ys[0]) / 2 if len(workspace.ys) > 1 else 0.5
    box = (workspace.xs[0] - dx, workspace.xs[-1] + dx, workspace.ys[0] - dy,
           workspace.ys[-1] + dy)
    codes = np.vectorize(lambda r: _NAMES.index(r or "reachable"))(workspace.reasons[level])
    ax.imshow(codes, origin="lower", extent=box, cmap=ListedColormap(_COLOURS), vmin=-0.5,
              vmax=len(_NAMES) - 0.5, interpolation="nearest")
    ax.plot(*_close(workspace.contractions[level] * shape).T, color=HELD, lw=1.2)
    ax.plot(*workspace.natural[level], "o", ms=7, color=OBJECT, mec="black")
    ax.set_title(f"depth {workspace.depths[level]:.4g} (even draw-in "
                 f"{workspace.contractions[level]:.3g})\n"
                 f"{workspace.reachable[level].mean():.0%} reachable", fontsize=10)
    ax.set_xlabel("offset along the heading")
    ax.set_ylabel("offset across the heading")
    ax.set_aspect("equal")


def _workspace_handles() -> list[Patch | Line2D]:
    handles: list[Patch | Line2D] = [Patch(color=c, label=n) for n, c in zip(_NAMES, _COLOURS)]
    return handles + [Line2D([], [], color=HELD, lw=1.2, label="even draw-in"),
                      Line2D([], [], ls="", marker="o", color=OBJECT, mec="black",
                             label="object under the even draw-in")]


def workspace_figure(workspace: Workspace) -> Figure:
    """One panel a depth, with one legend in a row of its own below them (never over a
    panel)."""
    levels = len(workspace.depths)
    handles = _workspace_handles()
    columns = min(len(handles), 2 * levels)  # as many as the panels' width holds
    rows = -(-len(handles) // columns)
    figure = Figure(figsize=(3.8 * levels + 0.8, 4.6 + 0.2 * rows), layout="constrained")
    grid = figure.add_gridspec(2, levels, height_ratios=[1.0, 0.06 * rows + 0.04])
    first = figure.add_subplot(grid[0, 0])
    axes = [first] + [figure.add_subplot(grid[0, k], sharex=first, sharey=first)
                      for k in range(1, levels)]
    for k, ax in enumerate(axes):
        draw_workspace_level(ax, workspace, k)
        if k:
            ax.set_ylabel("")
            ax.tick_params(labelleft=False)
    key = figure.add_subplot(grid[1, :])
    key.axis("off")
    key.legend(handles=handles, loc="center", ncol=columns, fontsize=8, frameon=False,
               borderaxespad=0)
    figure.suptitle(f"Reachable object offsets of a {len(workspace.sheet)}-robot team")
    return figure


def plot_workspace(workspace: Workspace, ax: Axes | None = None, *, level: int = 0
                   ) -> Figure | Axes:
    """`Workspace.plot`: a new figure, or the panel of one depth drawn into `ax`."""
    if ax is None:
        return workspace_figure(workspace)
    draw_workspace_level(ax, workspace, level)
    ax.legend(handles=_workspace_handles(), loc="upper left", bbox_to_anchor=(1.02, 1.0),
              fontsize=8, frameon=False, borderaxespad=0)
    return ax
