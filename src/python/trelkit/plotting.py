"""Pictures of problems and simulation runs, drawn with matplotlib's object API (no pyplot).

A problem is drawn as a plan (top view) above an elevation (side view along the y axis) on a
shared x scale: the held sheet between the robots, the sheet laid flat for comparison, the
cables of the shown branch (taut solid, slack dashed and sagging), its object and support
polygon, and the other branches as small marks. A run is drawn as the object's path over the
floor coloured by time, with the team's trails, and the object's height over time.
"""

from __future__ import annotations

from typing import Callable, Sequence

import numpy as np
from matplotlib.axes import Axes
from matplotlib.collections import LineCollection
from matplotlib.figure import Figure
from matplotlib.lines import Line2D
from matplotlib.patches import Patch, Polygon

from .running import Run
from .scenario import FIXED_STEP
from .solving import Solved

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


def picture_formats() -> dict[str, str]:
    """File suffixes (without the dot) that pictures can be saved as, with descriptions."""
    return Figure().canvas.get_supported_filetypes()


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


def cable_lengths(sheet: np.ndarray, vo: np.ndarray) -> np.ndarray:
    """In-sheet distance from the virtual object point to every vertex."""
    return np.hypot(*(sheet.astype(np.float64) - vo).T)


def _sagging_cable(grip: np.ndarray, po: np.ndarray, length: float) -> np.ndarray:
    """Points (x, y, z) of a slack cable hanging from `grip` to `po` as a shallow parabola."""
    chord = float(np.linalg.norm(po - grip))
    excess = max(length - chord, 0.0)
    sag = min(np.sqrt(3.0 * chord * excess / 8.0), 0.5 * length) if chord > 0 else 0.0
    t = np.linspace(0.0, 1.0, 25)[:, None]
    points = grip + t * (po - grip)
    points[:, 2] -= 4.0 * sag * t[:, 0] * (1.0 - t[:, 0])
    return points


def _branch_marks(ax: Axes, solved: Solved, columns: tuple[int, int]) -> None:
    """The branches that are not shown in full, as small labelled marks."""
    for index, branch in enumerate(solved.branches):
        if index == solved.selected:
            continue
        x, y = branch.po[columns[0]], branch.po[columns[1]]
        if branch.stable:
            ax.plot(x, y, "o", ms=7, mfc="white", mec=OBJECT, mew=1.5, zorder=5)
        else:
            ax.plot(x, y, "x", ms=6, color="#555555", mew=1.5, zorder=5)
        ax.annotate(str(index), (x, y), xytext=(5, 4), textcoords="offset points",
                    fontsize=8, color="#333333")


def _robot_labels(ax: Axes, formation: np.ndarray) -> None:
    centre = formation.mean(axis=0)
    span = float(np.ptp(formation, axis=0).max()) or 1.0
    for i, p in enumerate(formation):
        out = p - centre
        out = out / (np.linalg.norm(out) or 1.0) * 0.06 * span
        ax.text(p[0] + out[0], p[1] + out[1], str(i), ha="center", va="center",
                fontsize=9, color=ROBOT, fontweight="bold")


def _pad_limits(ax: Axes, xs: np.ndarray, ys: np.ndarray, pad: float = 0.12) -> None:
    span = max(float(np.ptp(xs)), float(np.ptp(ys)), 1e-6)
    ax.set_xlim(float(xs.min()) - pad * span, float(xs.max()) + pad * span)
    ax.set_ylim(float(ys.min()) - pad * span, float(ys.max()) + pad * span)


# ------------------------------------------------------------------------------------------
# One problem


class _Frame:
    """Shared extents of a problem's plan and elevation, so both use one x scale."""

    def __init__(self, solved: Solved) -> None:
        problem = solved.problem
        self.hold = float(np.float32(problem.hold_height))
        self.formation = problem.formation.astype(np.float64)
        self.flat = fitted_sheet(problem.sheet, problem.formation)
        po = np.array([b.po for b in solved.branches], dtype=np.float64).reshape(-1, 3)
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


def draw_plan(ax: Axes, solved: Solved, frame: _Frame) -> None:
    formation, flat = frame.formation, frame.flat
    ax.add_patch(Polygon(formation, closed=True, fc=HELD, alpha=0.18, ec="none", zorder=1))
    ax.plot(*_close(formation).T, color=HELD, lw=1.5, zorder=2)
    ax.plot(*_close(flat).T, color=FLAT, lw=1.0, ls=(0, (4, 3)), zorder=2)
    handles = [
        Patch(fc=HELD, alpha=0.35, ec=HELD, label="sheet between the robots"),
        Line2D([], [], color=FLAT, ls=(0, (4, 3)), label="sheet laid flat (fitted)"),
        Line2D([], [], ls="", marker="s", color=ROBOT, label="robots"),
    ]
    if solved.selected is not None:
        branch = solved.branches[solved.selected]
        taut = set(int(c) for c in branch.taut_cables)
        support = formation[sorted(taut)]
        ax.add_patch(Polygon(support, closed=True, fc=SUPPORT, alpha=0.12, ec=SUPPORT,
                             lw=1.2, ls="--", hatch="///", zorder=1))
        po = branch.po.astype(np.float64)
        for i, p in enumerate(formation):
            if i in taut:
                ax.plot([p[0], po[0]], [p[1], po[1]], color=TAUT, lw=2.0, zorder=3)
            else:
                ax.plot([p[0], po[0]], [p[1], po[1]], color=SLACK, lw=1.2, ls="--", zorder=3)
        ax.plot(po[0], po[1], "o", ms=11, color=OBJECT, mec="black", zorder=6)
        handles += [
            Line2D([], [], color=TAUT, lw=2, label="taut cable"),
            Line2D([], [], color=SLACK, lw=1.2, ls="--", label="slack cable"),
            Patch(fc=SUPPORT, alpha=0.3, ec=SUPPORT, hatch="///", label="support polygon"),
            Line2D([], [], ls="", marker="o", ms=9, color=OBJECT, mec="black",
                   label=f"object (branch {solved.selected})"),
        ]
    _branch_marks(ax, solved, (0, 1))
    others = [b for i, b in enumerate(solved.branches) if i != solved.selected]
    if any(b.stable for b in others):
        handles.append(Line2D([], [], ls="", marker="o", mfc="white", mec=OBJECT,
                              label="other stable branch"))
    if any(not b.stable for b in others):
        handles.append(Line2D([], [], ls="", marker="x", color="#555555",
                              label="unstable branch"))
    ax.plot(*formation.T, "s", ms=9, color=ROBOT, zorder=7)
    _robot_labels(ax, formation)
    ax.set_xlim(*frame.x)
    ax.set_ylim(*frame.y)
    ax.set_aspect("equal", adjustable="box")
    ax.set_title("Top view")
    ax.set_ylabel("y")
    ax.tick_params(labelbottom=False)
    ax.grid(True, color="#e6e6e6", lw=0.6, zorder=0)
    ax.legend(handles=handles, loc="upper left", bbox_to_anchor=(1.02, 1.0), fontsize=8,
              frameon=False, borderaxespad=0)


def draw_elevation(ax: Axes, solved: Solved, frame: _Frame) -> None:
    problem = solved.problem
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
    if solved.selected is not None:
        branch = solved.branches[solved.selected]
        taut = set(int(c) for c in branch.taut_cables)
        po = branch.po.astype(np.float64)
        lengths = cable_lengths(problem.sheet, branch.vo.astype(np.float64))
        for i, p in enumerate(formation):
            grip = np.array([p[0], p[1], hold])
            if i in taut:
                ax.plot([grip[0], po[0]], [hold, po[2]], color=TAUT, lw=2.0, zorder=3)
            else:
                cable = _sagging_cable(grip, po, float(lengths[i]))
                ax.plot(cable[:, 0], cable[:, 2], color=SLACK, lw=1.2, ls="--", zorder=3)
        ax.plot(po[0], po[2], "o", ms=11, color=OBJECT, mec="black", zorder=6)
        ax.annotate("", xy=(po[0], po[2]), xytext=(po[0], hold),
                    arrowprops=dict(arrowstyle="<->", color="black", lw=1.0,
                                    shrinkA=0, shrinkB=6))
        ax.annotate(f"depth {hold - po[2]:.3f}", xy=(po[0], (hold + po[2]) / 2), xytext=(6, 0),
                    textcoords="offset points", va="center", ha="left", fontsize=8,
                    bbox=dict(fc="white", ec="none", alpha=0.8, pad=1))
    _branch_marks(ax, solved, (0, 2))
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


def _draw_problem(figure, solved: Solved) -> None:
    frame = _Frame(solved)
    plan, elevation = figure.subplots(2, 1, height_ratios=frame.height_ratios)
    draw_plan(plan, solved, frame)
    draw_elevation(elevation, solved, frame)
    figure.suptitle(_problem_title(solved))


def _column_height(solved: Solved, width: float) -> float:
    """A figure height that fits the plan and elevation drawn `width` inches wide."""
    return min(max(width * sum(_Frame(solved).height_ratios) + 1.6, 5.0), 14.0)


def problem_figure(solved: Solved) -> Figure:
    figure = Figure(figsize=(10.0, _column_height(solved, 6.2)), layout="constrained")
    _draw_problem(figure, solved)
    return figure


def _problem_title(solved: Solved) -> str:
    n = len(solved.problem.sheet)
    stable = sum(1 for b in solved.branches if b.stable)
    return f"{n} robots: {len(solved.branches)} branches, {stable} stable"


# ------------------------------------------------------------------------------------------
# A simulation run


def _time_axis(run: Run) -> tuple[np.ndarray, str]:
    if run.scenario.kind == FIXED_STEP:
        return np.asarray(run.times, dtype=np.float64), "time"
    return np.arange(len(run.positions), dtype=np.float64), "formation"


def draw_path_plan(ax: Axes, run: Run) -> None:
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
    colorbar = ax.figure.colorbar(lines, ax=ax, shrink=0.8, pad=0.02)
    colorbar.set_label(label)
    handles = [
        Line2D([], [], color=HELD, lw=1.4, label="team outline (start, middle, end)"),
        Line2D([], [], color=TRACK, lw=0.8, label="robot tracks"),
        Line2D([], [], ls="", marker="o", mfc="white", mec=OBJECT, mew=2, label="object start"),
        Line2D([], [], ls="", marker="o", color=OBJECT, mec="black", label="object end"),
    ]
    if run.failures:
        handles.append(Line2D([], [], color=FAILED, ls=":", label="failed step"))
    if jumps:
        handles.append(Line2D([], [], ls="", marker="X", color=FAILED, mec="black",
                              label="object jumped (taut set changed)"))
    everything = np.vstack([formations.reshape(-1, 2), xy[ok]])
    _pad_limits(ax, everything[:, 0], everything[:, 1], pad=0.06)
    ax.set_aspect("equal", adjustable="box")
    ax.set_title("Object path (top view)")
    ax.set_xlabel("x")
    ax.set_ylabel("y")
    ax.grid(True, color="#e6e6e6", lw=0.6, zorder=0)
    ax.legend(handles=handles, loc="best", fontsize=8, framealpha=0.85)


def draw_height(ax: Axes, run: Run) -> None:
    t, label = _time_axis(run)
    z = run.position_array()[:, 2].astype(np.float64)
    hold = float(np.float32(run.scenario.hold_height))
    ax.plot(t, z, color=OBJECT, lw=1.8, label="object height z")
    half = 0.5 * (t[1] - t[0]) if len(t) > 1 else 0.5
    for k, (step, _) in enumerate(run.failures):
        ax.axvspan(t[step] - half, t[step] + half, color=FAILED, alpha=0.25, lw=0,
                   label="failed step" if k == 0 else None)
    _taut_spans(ax, t, run.taut_cables)
    if np.isfinite(z).any():
        low, high = float(np.nanmin(z)), float(np.nanmax(z))
        margin = max(0.25 * (high - low), 0.02 * hold)
        ax.set_ylim(low - margin, high + 1.6 * margin)
    ax.set_xlim(t[0], t[-1] if t[-1] > t[0] else t[0] + 1)
    ax.set_xlabel(label)
    ax.set_ylabel("z")
    ax.set_title(f"Object height (holding height {hold:g}) and taut cables")
    ax.grid(True, color="#e6e6e6", lw=0.6)
    ax.legend(loc="lower right", fontsize=8, framealpha=0.85)


def _taut_spans(ax: Axes, t: np.ndarray, taut: Sequence[tuple[int, ...]]) -> None:
    """Marks where the taut set changes, naming each set while there are few of them.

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
    if len(runs) <= 8:
        for first, last, cables in runs:
            ax.text((t[first] + t[last]) / 2, 0.92, "taut " + " ".join(map(str, cables)),
                    fontsize=8, ha="center", va="center", color=TAUT,
                    transform=ax.get_xaxis_transform(),
                    bbox=dict(fc="white", ec="none", alpha=0.8, pad=1))


def path_figure(run: Run) -> Figure:
    figure = Figure(figsize=(9.0, 9.0), layout="constrained")
    plan, height = figure.subplots(2, 1, height_ratios=[1.7, 1.0])
    draw_path_plan(plan, run)
    draw_height(height, run)
    figure.suptitle(_run_title(run))
    return figure


def _run_title(run: Run) -> str:
    failed = len(run.failures)
    if run.scenario.kind == FIXED_STEP:
        dt = float(np.float32(run.scenario.dt))
        return f"fixed-step simulation: {len(run.positions) - 1} steps of {dt:g}, {failed} failed"
    return f"manual simulation: {len(run.positions)} formations, {failed} failed"


def demo_figure(solved: Solved, run: Run) -> Figure:
    figure = Figure(figsize=(18.0, _column_height(solved, 6.2)), layout="constrained")
    left, right = figure.subfigures(1, 2, width_ratios=[1.0, 1.0])
    _draw_problem(left, solved)
    path, height = right.subplots(2, 1, height_ratios=[1.6, 1.0])
    draw_path_plan(path, run)
    draw_height(height, run)
    right.suptitle(_run_title(run))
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
    figure = Figure(figsize=(6.4, 5.6), layout="constrained")
    ax = figure.subplots()
    ok = np.isfinite(positions[:, :2]).all(axis=1)
    everything = np.vstack([formations.reshape(-1, 2), positions[ok, :2]])
    _pad_limits(ax, everything[:, 0], everything[:, 1], pad=0.08)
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
    title = ax.set_title("\n", fontsize=10)
    writer = PillowWriter(fps=fps)
    with writer.saving(figure, path, dpi=80):
        for done, k in enumerate(picks, start=1):
            formation, po = formations[k], positions[k]
            outline.set_xy(formation)
            edge.set_data(*_close(formation).T)
            edge.set_color(FAILED if run.errors[k] else HELD)
            robots.set_data(formation[:, 0], formation[:, 1])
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
