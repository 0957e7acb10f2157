"""Pictures of problems and simulation runs, drawn with matplotlib's object API (no pyplot).

A problem (an `Equilibria`) is drawn as a plan (top view) above an elevation (side view along
the y axis) on a shared x scale: the held sheet between the robots, the sheet laid flat for
comparison, the cables of the shown branch (taut solid; slack ones as thin dashed straight lines
from the holding point to the object, since their real shape is unknown), its object and
support polygon, the other branches as small marks, and a robot pair that overstretches the
sheet in red. A run is drawn as the object's path over the floor coloured by time, with the
team's numbered trails, and the object's height over time with the taut sets.

The result types' `plot` methods call these functions, and so does the command line.
"""

from __future__ import annotations

from typing import Callable, Sequence

import numpy as np
from matplotlib.axes import Axes
from matplotlib.collections import LineCollection
from matplotlib.figure import Figure
from matplotlib.lines import Line2D
from matplotlib.patches import Patch, Polygon

from .results import Branch, Equilibria
from .running import Run
from .scenario import FIXED_STEP

ROBOT = "#1f3b73"
HELD = "#3a78a8"
FLAT = "#8c8c8c"
TAUT = "#d95f02"
SLACK = "#9a9a9a"
OBJECT = "#b2182b"
SUPPORT = "#4d9221"
FAILED = "#d62728"
FLOOR = "#6b5b4b"
TRACK = "#b0b0b0"
PATH_MAP = "viridis"


PICTURE_TYPES = ("png", "svg", "pdf")


def picture_formats() -> tuple[str, ...]:
    """File suffixes (without the dot) that pictures can be saved as."""
    supported = Figure().canvas.get_supported_filetypes()
    return tuple(suffix for suffix in PICTURE_TYPES if suffix in supported)


def save(figure: Figure, path: str, suffix: str) -> None:
    figure.savefig(path, format=suffix, dpi=150)


# ------------------------------------------------------------------------------------------
# Geometry shared by the views


def _close(points: np.ndarray) -> np.ndarray:
    return np.vstack([points, points[:1]])


def fitted_sheet(sheet: np.ndarray, formation: np.ndarray) -> np.ndarray:
    """The sheet laid flat, turned and moved (not scaled) to fit the formation best."""
    a = sheet.astype(np.float64) - sheet.mean(axis=0)
    b = formation.astype(np.float64) - formation.mean(axis=0)
    u, _, vt = np.linalg.svd(a.T @ b)
    d = np.sign(np.linalg.det(u @ vt)) or 1.0
    rotation = u @ np.diag([1.0, d]) @ vt
    return a @ rotation + formation.mean(axis=0)


def _branch_marks(ax: Axes, found: Equilibria, shown: Branch | None,
                  columns: tuple[int, int]) -> None:
    """The branches that are not shown in full, as small labelled marks."""
    for branch in found.branches:
        index = branch.index
        if branch is shown:
            continue
        x, y = branch.po[columns[0]], branch.po[columns[1]]
        if branch.stable:
            ax.plot(x, y, "o", ms=7, mfc="white", mec=OBJECT, mew=1.5, zorder=5)
        else:
            ax.plot(x, y, "x", ms=6, color="#555555", mew=1.5, zorder=5)
        ax.annotate(str(index), (x, y), xytext=(5, 4), textcoords="offset points",
                    fontsize=8, color="#333333")


def _beside(formation: np.ndarray) -> np.ndarray:
    """Where each robot's number goes: beside it, pushed away from the team's centre."""
    centre = formation.mean(axis=0)
    span = float(np.ptp(formation, axis=0).max()) or 1.0
    out = formation - centre
    lengths = np.linalg.norm(out, axis=1, keepdims=True)
    return formation + out / np.where(lengths > 0, lengths, 1.0) * 0.06 * span


def _number_robots(ax: Axes, formation: np.ndarray, colour: str, weight: str) -> None:
    """Each robot's number beside it."""
    for i, (p, place) in enumerate(zip(formation, _beside(formation))):
        ax.annotate(str(i), p, xytext=place, ha="center", va="center", fontsize=8,
                    color=colour, fontweight=weight, zorder=8)


# ------------------------------------------------------------------------------------------
# One problem


class _Frame:
    """Shared extents of a problem's plan and elevation, so both use one x scale."""

    def __init__(self, found: Equilibria) -> None:
        self.hold = float(np.float32(found.hold_height))
        self.formation = found.formation.astype(np.float64)
        self.flat = fitted_sheet(found.sheet, found.formation)
        po = np.array([b.po for b in found.branches], dtype=np.float64).reshape(-1, 3)
        xy = np.vstack([self.formation, self.flat, po[:, :2]])
        span = max(float(np.ptp(xy[:, 0])), float(np.ptp(xy[:, 1])), 1e-6)
        pad = 0.1 * span
        self.x = (float(xy[:, 0].min()) - pad, float(xy[:, 0].max()) + pad)
        self.y = (float(xy[:, 1].min()) - pad, float(xy[:, 1].max()) + pad)
        low = min([0.0] + list(po[:, 2]))
        self.z = (low - 0.08 * self.hold, 1.15 * self.hold)
        width = self.x[1] - self.x[0]
        # True proportions in the side view unless it would be a sliver or a tower.
        self.elevation_ratio = (self.z[1] - self.z[0]) / width
        self.true_elevation = 0.15 <= self.elevation_ratio <= 1.2
        if not self.true_elevation:
            self.elevation_ratio = min(max(self.elevation_ratio, 0.3), 0.8)

    @property
    def height_ratios(self) -> list[float]:
        width = self.x[1] - self.x[0]
        return [(self.y[1] - self.y[0]) / width, self.elevation_ratio]


def _shown(found: Equilibria, branch: int | None) -> Branch | None:
    """The branch drawn in full: the one asked for, else the selected one."""
    if branch is None:
        return found.selected
    for candidate in found.branches:
        if candidate.index == branch:
            return candidate
    raise IndexError(f"branch {branch} is not among the {len(found.branches)} branches")


def _overstretched(ax: Axes, found: Equilibria, formation: np.ndarray) -> list[Line2D]:
    """The robot pair that stands farther apart than the sheet allows, as a red bar."""
    margin = found.margin
    if not margin.margin < 0:
        return []
    i, j = margin.robots
    pair = formation[[i, j]]
    ax.plot(*pair.T, color=FAILED, lw=4.0, alpha=0.85, solid_capstyle="round", zorder=8)
    middle = pair.mean(axis=0)
    ax.annotate(f"robots {i}, {j}: {margin.robot_distance:.3g} apart,\nsheet allows "
                f"{margin.sheet_distance:.3g}", middle, xytext=(0, -14),
                textcoords="offset points", ha="center", va="top", fontsize=8, color=FAILED,
                fontweight="bold", bbox=dict(fc="white", ec=FAILED, alpha=0.9, pad=2),
                zorder=9)
    return [Line2D([], [], color=FAILED, lw=4, label=f"overstretched pair (by "
                   f"{-margin.margin:.3g})")]


def draw_plan(ax: Axes, found: Equilibria, frame: _Frame, shown: Branch | None) -> None:
    formation, flat = frame.formation, frame.flat
    ax.add_patch(Polygon(formation, closed=True, fc=HELD, alpha=0.18, ec="none", zorder=1))
    ax.plot(*_close(formation).T, color=HELD, lw=1.5, zorder=2)
    ax.plot(*_close(flat).T, color=FLAT, lw=1.0, ls=(0, (4, 3)), zorder=2)
    handles = [
        Patch(fc=HELD, alpha=0.35, ec=HELD, label="sheet between the robots"),
        Line2D([], [], color=FLAT, ls=(0, (4, 3)), label="sheet laid flat (fitted)"),
        Line2D([], [], ls="", marker="s", color=ROBOT, label="robots"),
    ]
    if shown is not None:
        taut = set(int(c) for c in shown.taut_cables)
        support = formation[sorted(taut)]
        ax.add_patch(Polygon(support, closed=True, fc=SUPPORT, alpha=0.12, ec=SUPPORT,
                             lw=1.2, ls="--", hatch="///", zorder=1))
        po = shown.po.astype(np.float64)
        for i, p in enumerate(formation):
            if i in taut:
                ax.plot([p[0], po[0]], [p[1], po[1]], color=TAUT, lw=2.0, zorder=3)
            else:
                ax.plot([p[0], po[0]], [p[1], po[1]], color=SLACK, lw=1.0, ls="--", zorder=3)
        ax.plot(po[0], po[1], "o", ms=11, color=OBJECT, mec="black", zorder=6)
        what = "selected" if shown is found.selected else "shown"
        handles += [
            Line2D([], [], color=TAUT, lw=2, label="taut cable"),
            Line2D([], [], color=SLACK, lw=1.0, ls="--", label="slack cable (holding point to "
                   "object)"),
            Patch(fc=SUPPORT, alpha=0.3, ec=SUPPORT, hatch="///", label="support polygon"),
            Line2D([], [], ls="", marker="o", ms=9, color=OBJECT, mec="black",
                   label=f"object ({what} branch {shown.index})"),
        ]
    _branch_marks(ax, found, shown, (0, 1))
    others = [b for b in found.branches if b is not shown]
    if any(b.stable for b in others):
        handles.append(Line2D([], [], ls="", marker="o", mfc="white", mec=OBJECT,
                              label="other stable branch"))
    if any(not b.stable for b in others):
        handles.append(Line2D([], [], ls="", marker="x", color="#555555",
                              label="unstable branch"))
    handles += _overstretched(ax, found, formation)
    ax.plot(*formation.T, "s", ms=9, color=ROBOT, zorder=7)
    _number_robots(ax, formation, ROBOT, "bold")
    ax.set_xlim(*frame.x)
    ax.set_ylim(*frame.y)
    ax.set_aspect("equal", adjustable="box")
    ax.set_title("Top view")
    ax.set_ylabel("y")
    ax.grid(True, color="#e6e6e6", lw=0.6, zorder=0)
    ax.legend(handles=handles, loc="upper left", bbox_to_anchor=(1.02, 1.0), fontsize=8,
              frameon=False, borderaxespad=0)


def draw_elevation(ax: Axes, found: Equilibria, frame: _Frame, shown: Branch | None) -> None:
    hold, formation = frame.hold, frame.formation
    xs = formation[:, 0]
    ax.axhspan(frame.z[0], 0.0, color=FLOOR, alpha=0.15, lw=0)
    ax.axhline(0.0, color=FLOOR, lw=1.2)
    ax.axhline(hold, color=ROBOT, lw=0.9, ls=(0, (6, 3)), alpha=0.7)
    ax.annotate(f"holding\nheight {hold:g}", xy=(1.0, hold), xycoords=("axes fraction", "data"),
                xytext=(6, 0), textcoords="offset points", va="center", ha="left", fontsize=8,
                color=ROBOT, annotation_clip=False)
    for x in xs:
        ax.plot([x, x], [0.0, hold], color=ROBOT, lw=3, alpha=0.3, solid_capstyle="butt")
    if shown is not None:
        taut = set(int(c) for c in shown.taut_cables)
        po = shown.po.astype(np.float64)
        for i, x in enumerate(xs):
            if i in taut:
                ax.plot([x, po[0]], [hold, po[2]], color=TAUT, lw=2.0, zorder=3)
            else:  # the holding point to the object, never below the object
                ax.plot([x, po[0]], [hold, po[2]], color=SLACK, lw=1.0, ls="--", zorder=3)
        ax.plot(po[0], po[2], "o", ms=11, color=OBJECT, mec="black", zorder=6)
        ax.annotate("", xy=(po[0], po[2]), xytext=(po[0], hold),
                    arrowprops=dict(arrowstyle="<->", color="black", lw=1.0,
                                    shrinkA=0, shrinkB=6))
        ax.annotate(f"depth {hold - po[2]:.3f}", xy=(po[0], (hold + po[2]) / 2), xytext=(6, 0),
                    textcoords="offset points", va="center", ha="left", fontsize=8,
                    bbox=dict(fc="white", ec="none", alpha=0.8, pad=1))
    _branch_marks(ax, found, shown, (0, 2))
    ax.plot(xs, np.full_like(xs, hold), "s", ms=9, color=ROBOT, zorder=7)
    _elevation_robot_labels(ax, xs, hold, frame.x[1] - frame.x[0])
    ax.set_xlim(*frame.x)
    ax.set_ylim(*frame.z)
    if frame.true_elevation:
        ax.set_aspect("equal", adjustable="box")
    ax.set_title("Side view (looking along y)")
    ax.set_xlabel("x")
    ax.set_ylabel("z")


def _elevation_robot_labels(ax: Axes, xs: np.ndarray, hold: float, width: float) -> None:
    """Robot numbers above their grips; robots that stand nearly in line share one label."""
    groups: list[list[int]] = []
    for i in np.argsort(xs, kind="stable"):
        if groups and xs[i] - xs[groups[-1][-1]] < 0.03 * width:
            groups[-1].append(int(i))
        else:
            groups.append([int(i)])
    for group in groups:
        x = float(np.mean(xs[group]))
        ax.annotate(",".join(map(str, sorted(group))), (x, hold), xytext=(0, 7),
                    textcoords="offset points", ha="center", va="bottom", fontsize=9,
                    color=ROBOT, fontweight="bold")


def _draw_problem(figure: Figure, found: Equilibria, shown: Branch | None) -> None:
    frame = _Frame(found)
    plan, elevation = figure.subplots(2, 1, height_ratios=frame.height_ratios)
    draw_plan(plan, found, frame, shown)
    plan.tick_params(labelbottom=False)
    draw_elevation(elevation, found, frame, shown)
    figure.suptitle(_problem_title(found))


def _column_height(found: Equilibria, width: float) -> float:
    """A figure height that fits the plan and elevation drawn `width` inches wide."""
    return min(max(width * sum(_Frame(found).height_ratios) + 1.6, 5.0), 14.0)


def problem_figure(found: Equilibria, branch: int | None = None) -> Figure:
    figure = Figure(figsize=(10.0, _column_height(found, 6.2)), layout="constrained")
    _draw_problem(figure, found, _shown(found, branch))
    return figure


def plot_equilibria(found: Equilibria, ax: Axes | None = None, *, branch: int | None = None,
                    view: str | None = None) -> Figure | Axes:
    """`Equilibria.plot`: a new figure with both views, or one view drawn into `ax`."""
    if view not in (None, "top", "side"):
        raise ValueError(f"view must be 'top' or 'side'; got {view!r}")
    shown = _shown(found, branch)
    if ax is None and view is None:
        figure = Figure(figsize=(10.0, _column_height(found, 6.2)), layout="constrained")
        _draw_problem(figure, found, shown)
        return figure
    if ax is None:
        ax = Figure(figsize=(8.0, 6.0), layout="constrained").subplots()
    draw = draw_elevation if view == "side" else draw_plan
    draw(ax, found, _Frame(found), shown)
    return ax


def _problem_title(found: Equilibria) -> str:
    stable = len(found.stable)
    text = f"{found.robot_count} robots: {len(found.branches)} branches, {stable} stable"
    margin = found.margin
    if margin.margin < 0:
        i, j = margin.robots
        text += (f"; infeasible formation: robots {i} and {j} overstretch the sheet by "
                 f"{-margin.margin:.3g}")
    elif not found.branches:
        text += "; no equilibrium"
    elif found.selected is None:
        text += "; no stable branch"
    return text


# ------------------------------------------------------------------------------------------
# A simulation run


def _time_axis(run: Run) -> tuple[np.ndarray, str]:
    if run.scenario.kind == FIXED_STEP:
        return np.asarray(run.times, dtype=np.float64), "time"
    return np.arange(len(run.positions), dtype=np.float64), "formation"


def _path_limits(run: Run, pad: float = 0.06) -> tuple[tuple[float, float], tuple[float, float]]:
    """The x and y limits that hold the team's tracks and the object's path, with a margin."""
    formations = np.array(run.formations, dtype=np.float64).reshape(-1, 2)
    xy = run.position_array()[:, :2].astype(np.float64)
    points = np.vstack([formations, xy[np.isfinite(xy).all(axis=1)]])
    low, high = points.min(axis=0), points.max(axis=0)
    margin = pad * max(float((high - low).max()), 1e-6)
    return ((float(low[0] - margin), float(high[0] + margin)),
            (float(low[1] - margin), float(high[1] + margin)))


def _path_aspect(run: Run) -> float:
    """Height over width of the path's top view."""
    x, y = _path_limits(run)
    return (y[1] - y[0]) / (x[1] - x[0])


def draw_path_plan(ax: Axes, run: Run) -> None:
    """The object's path over the floor coloured by time, with the team's numbered tracks;
    the legend goes below the axes, off the data."""
    formations = np.array(run.formations, dtype=np.float64)  # (steps, n, 2)
    positions = run.position_array().astype(np.float64)
    t, label = _time_axis(run)
    for robot in range(formations.shape[1]):
        ax.plot(formations[:, robot, 0], formations[:, robot, 1], color=TRACK, lw=0.8,
                zorder=1)
    count = len(formations)
    for k in np.unique(np.linspace(0, count - 1, min(count, 3)).round().astype(int)):
        last = k in (0, count - 1)
        ax.plot(*_close(formations[k]).T, color=HELD, lw=1.4 if last else 0.9,
                ls="-" if last else "--", alpha=0.9 if last else 0.45, zorder=2)
    ax.plot(*formations[0].T, "s", ms=6, mfc="white", mec=ROBOT, zorder=4)
    ax.plot(*formations[-1].T, "s", ms=6, color=ROBOT, zorder=4)
    _number_robots(ax, formations[-1], ROBOT, "bold")
    if count > 1 and np.abs(formations[-1] - formations[0]).max() > 1e-6:
        _number_robots(ax, formations[0], "#777777", "normal")
    for step, _ in run.failures:
        ax.plot(*_close(formations[step]).T, color=FAILED, lw=0.8, ls=":", zorder=2)
    xy = positions[:, :2]
    segments = np.stack([xy[:-1], xy[1:]], axis=1)
    keep = np.isfinite(segments).all(axis=(1, 2))
    lines = LineCollection(segments[keep], cmap=PATH_MAP, lw=2.5, zorder=5)
    lines.set_array(t[1:][keep])
    lines.set_clim(t[0], t[-1] if t[-1] > t[0] else t[0] + 1)
    ax.add_collection(lines)
    ok = np.isfinite(xy).all(axis=1)
    jumps = [k for k, jump in enumerate(run.jumps) if jump is not None]
    for k in jumps:
        ax.plot(*xy[k], "X", ms=9, color=FAILED, mec="black", zorder=7)
    if ok.any():
        first, final = xy[ok][0], xy[ok][-1]
        ax.plot(*first, "o", ms=8, mfc="white", mec=OBJECT, mew=2, zorder=6)
        ax.plot(*final, "o", ms=8, color=OBJECT, mec="black", zorder=6)
    # Beside the axes as drawn (after the equal aspect shrinks them), not beside their slot.
    colorbar = ax.figure.colorbar(lines, cax=ax.inset_axes([1.03, 0.1, 0.035, 0.8]))
    colorbar.set_label(label)
    handles = [
        Line2D([], [], color=HELD, lw=1.4, label="team outline (start, middle, end)"),
        Line2D([], [], color=TRACK, lw=0.8, label="robot tracks"),
        Line2D([], [], ls="", marker="s", mfc="white", mec=ROBOT, label="robots at the start "
               "(grey numbers)"),
        Line2D([], [], ls="", marker="s", color=ROBOT, label="robots at the end (numbered)"),
        Line2D([], [], ls="", marker="o", mfc="white", mec=OBJECT, mew=2, label="object start"),
        Line2D([], [], ls="", marker="o", color=OBJECT, mec="black", label="object end"),
    ]
    if run.failures:
        handles.append(Line2D([], [], color=FAILED, ls=":", label="failed step"))
    if jumps:
        handles.append(Line2D([], [], ls="", marker="X", color=FAILED, mec="black",
                              label="object jumped (taut set changed)"))
    x, y = _path_limits(run)
    ax.set_xlim(*x)
    ax.set_ylim(*y)
    ax.set_aspect("equal", adjustable="box")
    ax.set_title("Object path (top view)")
    ax.set_xlabel("x")
    ax.set_ylabel("y")
    ax.grid(True, color="#e6e6e6", lw=0.6, zorder=0)
    ax.legend(handles=handles, loc="upper center", bbox_to_anchor=(0.5, -0.1), ncol=2,
              fontsize=8, frameon=False, borderaxespad=0)


def draw_height(ax: Axes, run: Run) -> None:
    t, label = _time_axis(run)
    z = run.position_array()[:, 2].astype(np.float64)
    hold = float(np.float32(run.scenario.hold_height))
    ax.plot(t, z, color=OBJECT, lw=1.8, label="object height z")
    half = 0.5 * (t[1] - t[0]) if len(t) > 1 else 0.5
    for k, (step, _) in enumerate(run.failures):
        ax.axvspan(t[step] - half, t[step] + half, color=FAILED, alpha=0.25, lw=0,
                   label="failed step" if k == 0 else None)
    changes, unnamed = _taut_spans(ax, t, run.taut_cables)
    if changes:
        ax.plot([], [], color="#777777", lw=0.7, ls=":", label=f"taut set changes ({changes})")
    if unnamed:
        ax.plot([], [], ls="", label=f"{unnamed} short-lived taut sets not named (the path "
                "CSV lists every step's)")
    if np.isfinite(z).any():
        low, high = float(np.nanmin(z)), float(np.nanmax(z))
        margin = max(0.25 * (high - low), 0.02 * hold)
        ax.set_ylim(low - margin, high + 1.6 * margin)
    ax.set_xlim(t[0], t[-1] if t[-1] > t[0] else t[0] + 1)
    ax.set_xlabel(label)
    ax.set_ylabel("z")
    ax.set_title(f"Object height (holding height {hold:g}) and taut cables")
    ax.grid(True, color="#e6e6e6", lw=0.6)
    ax.legend(loc="upper center", bbox_to_anchor=(0.5, -0.18), ncol=3, fontsize=8,
              frameon=False, borderaxespad=0)


# A taut set is named only where it holds for at least this share of the time axis and its
# name starts at least this far after the last one, so that names never run into each other.
_LABEL_GAP = 0.16


def _taut_spans(ax: Axes, t: np.ndarray, taut: Sequence[tuple[int, ...]]) -> tuple[int, int]:
    """Marks where the taut set changes and names the sets that hold long enough to be read;
    returns how many changes there were and how many sets went unnamed.

    Failed steps (no taut set) do not end a span: the set on either side may be the same.
    """
    runs: list[list] = []  # [first, last, cables]
    for k, cables in enumerate(taut):
        if not cables:
            continue
        if runs and runs[-1][2] == cables:
            runs[-1][1] = k
        else:
            runs.append([k, k, cables])
    for first, _, _ in runs[1:]:
        ax.axvline(t[first], color="#777777", lw=0.7, ls=":")
    width = float(t[-1] - t[0]) or 1.0
    named, unnamed = None, 0
    for number, (first, _, cables) in enumerate(runs):
        end = t[runs[number + 1][0]] if number + 1 < len(runs) else t[-1]
        held = end - t[first] >= _LABEL_GAP * width or len(runs) == 1
        if not held or (named is not None and t[first] - named < _LABEL_GAP * width):
            unnamed += 1
            continue
        ax.annotate("taut " + " ".join(map(str, cables)), (t[first], 0.93),
                    xycoords=ax.get_xaxis_transform(), xytext=(3, 0),
                    textcoords="offset points", fontsize=8, ha="left", va="center",
                    color=TAUT, bbox=dict(fc="white", ec="none", alpha=0.8, pad=1))
        named = t[first]
    return len(runs) - 1, unnamed


def _draw_run(figure: Figure, run: Run) -> None:
    """The top view and the height over time, side by side for a tall path."""
    aspect = _path_aspect(run)
    if aspect > 1.1:
        plan, height = figure.subplots(1, 2, width_ratios=[1.0, 1.2])
        draw_path_plan(plan, run)
    else:
        plan, height = figure.subplots(2, 1, height_ratios=[max(aspect, 0.3) * 1.9, 1.0])
        draw_path_plan(plan, run)
    draw_height(height, run)
    figure.suptitle(_run_title(run))


def _run_size(run: Run) -> tuple[float, float]:
    aspect = _path_aspect(run)
    if aspect > 1.1:  # plan left, height right, both about 7 inches tall
        return min(6.5 / aspect, 8.0) + 8.5, 8.5
    return 11.0, min(6.0 * max(aspect, 0.3) + 5.5, 12.0)


def path_figure(run: Run) -> Figure:
    figure = Figure(figsize=_run_size(run), layout="constrained")
    _draw_run(figure, run)
    return figure


def plot_run(run: Run, ax: Axes | None = None, *, view: str | None = None) -> Figure | Axes:
    """`Run.plot`: a new figure with both views, or one view drawn into `ax`."""
    if view not in (None, "top", "height"):
        raise ValueError(f"view must be 'top' or 'height'; got {view!r}")
    if ax is None and view is None:
        return path_figure(run)
    if ax is None:
        ax = Figure(figsize=(8.0, 6.0), layout="constrained").subplots()
    if view == "height":
        draw_height(ax, run)
    else:
        draw_path_plan(ax, run)
    return ax


def _run_title(run: Run) -> str:
    failed = len(run.failures)
    if run.scenario.kind == FIXED_STEP:
        dt = float(np.float32(run.scenario.dt))
        return f"fixed-step simulation: {len(run.positions) - 1} steps of {dt:g}, {failed} failed"
    return f"manual simulation: {len(run.positions)} formations, {failed} failed"


def demo_figure(found: Equilibria, run: Run) -> Figure:
    width, height = _run_size(run)
    figure = Figure(figsize=(10.0 + width, max(_column_height(found, 6.2), height)),
                    layout="constrained")
    left, right = figure.subfigures(1, 2, width_ratios=[10.0, width])
    _draw_problem(left, found, found.selected)
    _draw_run(right, run)
    return figure


# ------------------------------------------------------------------------------------------
# Animation


def save_animation(run: Run, path: str, frames: int = 90, fps: int = 15,
                   progress: Callable[[int, int], None] | None = None) -> None:
    """An animated GIF of the team and the object seen from above; needs Pillow."""
    from matplotlib.animation import PillowWriter

    formations = np.array(run.formations, dtype=np.float64)
    positions = run.position_array().astype(np.float64)
    t, label = _time_axis(run)
    picks = np.unique(np.linspace(0, len(formations) - 1, min(frames, len(formations)))
                      .round().astype(int))
    aspect = _path_aspect(run)  # the frame's shape follows the ground the run covers
    size = (max(4.6 / aspect + 1.3, 3.6), 5.6) if aspect >= 1 else (6.4, max(5.2 * aspect + 1.4,
                                                                            3.0))
    figure = Figure(figsize=size, layout="constrained")
    ax = figure.subplots()
    x, y = _path_limits(run, pad=0.08)
    ax.set_xlim(*x)
    ax.set_ylim(*y)
    ax.set_aspect("equal", adjustable="box")
    ax.grid(True, color="#e6e6e6", lw=0.6)
    ax.set_xlabel("x")
    ax.set_ylabel("y")
    n = formations.shape[1]
    outline = Polygon(formations[0], closed=True, fc=HELD, alpha=0.2, ec="none")
    ax.add_patch(outline)
    (edge,) = ax.plot([], [], color=HELD, lw=1.5)
    cables = [ax.plot([], [], lw=2.0)[0] for _ in range(n)]
    (trail,) = ax.plot([], [], color=OBJECT, lw=1.2, alpha=0.6)
    (robots,) = ax.plot([], [], "s", ms=8, color=ROBOT, zorder=5)
    (target,) = ax.plot([], [], "o", ms=10, color=OBJECT, mec="black", zorder=6)
    numbers = [ax.annotate(str(i), (0, 0), xytext=(0, 0), textcoords="offset points",
                           ha="center", va="center", fontsize=8, color=ROBOT,
                           fontweight="bold", zorder=7) for i in range(n)]
    title = ax.set_title("\n", fontsize=10)
    writer = PillowWriter(fps=fps)
    with writer.saving(figure, path, dpi=80):
        for done, k in enumerate(picks, start=1):
            formation, po = formations[k], positions[k]
            outline.set_xy(formation)
            edge.set_data(*_close(formation).T)
            edge.set_color(FAILED if run.errors[k] else HELD)
            robots.set_data(formation[:, 0], formation[:, 1])
            for number, p, place in zip(numbers, formation, _beside(formation)):
                away = place - p  # 10 points from the robot, away from the team's centre
                number.xy = p
                number.set_position(10.0 * away / (np.linalg.norm(away) or 1.0))
            taut = set(run.taut_cables[k])
            for i, line in enumerate(cables):
                if np.isfinite(po).all():
                    line.set_data([formation[i, 0], po[0]], [formation[i, 1], po[1]])
                else:
                    line.set_data([], [])
                line.set_color(TAUT if i in taut else SLACK)
                line.set_linestyle("-" if i in taut else "--")
                line.set_linewidth(2.0 if i in taut else 1.2)
            target.set_data([po[0]] if np.isfinite(po).all() else [],
                            [po[1]] if np.isfinite(po).all() else [])
            trail.set_data(positions[: k + 1, 0], positions[: k + 1, 1])
            when = f"t = {t[k]:.2f}" if label == "time" else f"formation {k}"
            state = f"\nfailed: {run.errors[k]}" if run.errors[k] else f"\nz = {po[2]:.3f}"
            title.set_text(when + state)
            writer.grab_frame()
            if progress is not None:
                progress(done, len(picks))
