"""The workspace map: which object offsets a team reaches at a few depths.

Each depth is a grid of offsets in the team frame, walked row by row and back, every point
planned from a reachable neighbour's formation; where that continuation stalls the point is
planned as `Planner.place` plans it, so the map refuses only what `place` refuses.
"""

from __future__ import annotations

import concurrent.futures
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any, Callable

import numpy as np

from . import _planner, arrays
from .plan_values import (_MAX_ITERATIONS, _STARTS, _WORKSPACE_ITERATIONS, OFFSET_UNREACHABLE,
                          TOO_DEEP, TOO_SHALLOW, _fields_key, _g, _point)
from .progress import ProgressBar
from .results import _ValueEquality
from .tables import table

if TYPE_CHECKING:
    from .planning import Placement, Planner


@dataclass(frozen=True, eq=False, repr=False)
class Workspace(_ValueEquality):
    """Which offsets a team reaches at a few depths.

    `depths[k]` is the depth an even draw-in by `contractions[k]` gives; `reachable[k, j, i]`
    says whether the offset (`xs[i]`, `ys[j]`) is reachable at that depth, and `reasons` holds
    the planner's reason where it is not ("" where reachable). `natural[k]` is the offset the
    even draw-in itself gives.
    """

    sheet: np.ndarray
    contractions: np.ndarray
    depths: np.ndarray
    xs: np.ndarray
    ys: np.ndarray
    reachable: np.ndarray
    reasons: np.ndarray
    natural: np.ndarray

    @property
    def reachable_fraction(self) -> float:
        return float(self.reachable.mean())

    def plot(self, ax: Any = None, *, level: int = 0) -> Any:
        """Without `ax`, a new matplotlib Figure with one panel a depth (reachable offsets,
        and why not where not); with `ax`, the panel of depth `level` drawn into it,
        returning `ax`."""
        from .plan_plotting import plot_workspace

        return plot_workspace(self, ax, level=level)

    def to_dict(self) -> dict[str, Any]:
        """Plain Python values, ready for JSON: the sheet as its float32 shortest decimals,
        the grid's axes and depths, and per depth `reachable` and `reasons` as rows over `ys`
        of values over `xs`."""
        return {
            "robot_count": len(self.sheet),
            "sheet": arrays.shortest(self.sheet),
            "contractions": self.contractions.tolist(),
            "depths": self.depths.tolist(),
            "xs": self.xs.tolist(),
            "ys": self.ys.tolist(),
            "natural": self.natural.tolist(),
            "reachable_fraction": self.reachable_fraction,
            "reachable": self.reachable.tolist(),
            "reasons": self.reasons.tolist(),
        }

    def cells(self) -> list[tuple[int, float, float, float, float, bool, str]]:
        """One row a grid point: level, contraction, depth, x, y, reachable, reason."""
        return [(k, float(self.contractions[k]), float(self.depths[k]), float(self.xs[i]),
                 float(self.ys[j]), bool(self.reachable[k, j, i]), str(self.reasons[k, j, i]))
                for k in range(len(self.depths)) for j in range(len(self.ys))
                for i in range(len(self.xs))]

    def _key(self) -> tuple[Any, ...]:
        return _fields_key(self)

    def _rows(self) -> tuple[list[str], list[list[str]]]:
        headers = ["depth", "draw-in", "natural offset", "reachable", TOO_DEEP, TOO_SHALLOW,
                   OFFSET_UNREACHABLE]
        rows = []
        for k, depth in enumerate(self.depths):
            reasons = self.reasons[k]
            rows.append([_g(depth), _g(self.contractions[k]), _point(self.natural[k]),
                         f"{100 * self.reachable[k].mean():.0f}%"]
                        + [str(int((reasons == r).sum())) for r in headers[4:]])
        return headers, rows

    def _grid(self) -> str:
        return (f"{len(self.xs)} x {len(self.ys)} offsets over x [{_g(self.xs[0])}, "
                f"{_g(self.xs[-1])}], y [{_g(self.ys[0])}, {_g(self.ys[-1])}]")

    def __repr__(self) -> str:
        headers, rows = self._rows()
        lines = [f"Workspace({len(self.sheet)} robots, {len(self.depths)} depths, "
                 f"{self._grid()}: {100 * self.reachable_fraction:.0f}% reachable)"]
        numeric = [True, True, False] + [True] * 4
        lines += ["  " + line for line in table(headers, rows, numeric).splitlines()]
        return "\n".join(lines)

    def _repr_html_(self) -> str:
        headers, rows = self._rows()
        head = "".join(f"<th>{h}</th>" for h in headers)
        body = "".join("<tr>" + "".join(f"<td>{c}</td>" for c in row) + "</tr>" for row in rows)
        return (f"<p>Workspace of {len(self.sheet)} robots: {self._grid()}, "
                f"{100 * self.reachable_fraction:.0f}% reachable; the last columns count the "
                f"unreachable offsets by reason</p>"
                f"<table><thead><tr>{head}</tr></thead><tbody>{body}</tbody></table>")


def map_workspace(planner: Planner, contractions: Any = (0.5, 0.9), levels: int = 3,
              x_range: Any = None, y_range: Any = None, resolution: int = 15,
              progress: bool | Callable[[int, int], None] = True,
              executor: concurrent.futures.Executor | None = None) -> Workspace:
    """`Planner.workspace` for `planner`."""
    low, high = _pair("contractions", contractions)
    if not 0.0 < low <= high < 1.0:
        raise ValueError(f"contractions must lie in (0, 1), lowest first; got {low}, {high}")
    if not (isinstance(levels, int) and levels >= 1):
        raise ValueError(f"levels must be a positive whole number; got {levels!r}")
    if not (isinstance(resolution, int) and 2 <= resolution <= 200):
        raise ValueError(f"resolution must be a whole number from 2 to 200; got {resolution!r}")
    span = 0.5 * planner.extent
    xs = np.linspace(*(_pair("x_range", x_range) if x_range is not None
                       else (-span, span)), resolution)
    ys = np.linspace(*(_pair("y_range", y_range) if y_range is not None
                       else (-span, span)), resolution)
    contraction = np.linspace(low, high, levels)
    branch = max(planner._even, key=lambda b: b.radius) if planner._even else None
    radius = branch.radius if branch is not None else 0.5
    depths = np.sqrt(1.0 - contraction**2) * radius * planner.extent
    natural = np.array([planner.natural_offset(d) for d in depths])
    reachable = np.zeros((levels, resolution, resolution), dtype=bool)
    reasons = np.full((levels, resolution, resolution), "", dtype=object)
    bar = ProgressBar("workspace") if progress is True else None
    tick = bar if bar is not None else progress if callable(progress) else None
    total, done = reachable.size, 0
    per_level = resolution * resolution

    def advance(count: int) -> None:
        nonlocal done
        done += count
        if tick is not None:
            tick(done, total)

    if executor is None:
        for k, depth in enumerate(depths):
            reachable[k], reasons[k] = _survey(planner, float(depth), xs, ys, advance)
    else:
        futures = [executor.submit(_survey_in_worker, planner.hold_height, planner.sheet,
                                   planner.min_spacing, planner.max_stretch, float(depth), xs, ys)
                   for depth in depths]
        try:
            for k, future in enumerate(futures):
                reachable[k], reasons[k] = future.result()
                advance(per_level)
        except BaseException:
            for future in futures:
                future.cancel()
            raise
    if bar is not None:
        bar.clear()
    return Workspace(planner.sheet.copy(), contraction, depths, xs, ys, reachable,
                     reasons, natural)


def _survey(planner: Planner, depth: float, xs: np.ndarray, ys: np.ndarray,
            advance: Callable[[int], None] | None = None) -> tuple[np.ndarray, np.ndarray]:
    """One depth of the map: which grid points are reachable, and why not where not.

    The grid is walked row by row, back and forth, each point started from a reachable
    neighbour already planned."""
    centre, turn = np.zeros(2), np.eye(2)
    reachable = np.zeros((len(ys), len(xs)), dtype=bool)
    reasons = np.full((len(ys), len(xs)), "", dtype=object)
    formations: dict[tuple[int, int], np.ndarray] = {}
    for j, y in enumerate(ys):
        for i in (range(len(xs)) if j % 2 == 0 else range(len(xs) - 1, -1, -1)):
            start = next((formations[c] for c in ((j, i - 1), (j, i + 1), (j - 1, i))
                          if c in formations), None)
            local = np.array([xs[i], y])
            placement, _ = planner._attempt(local, depth, centre, turn, start, 2,
                                         _WORKSPACE_ITERATIONS)
            reason = ""
            if placement is None:
                # The continuation can stall where a fresh plan still arrives: ask
                # exactly what `place` asks, so the map never refuses what it reaches.
                placement, reason = _direct(planner, local, depth, centre, turn)
            if placement is not None:
                reachable[j, i] = True
                formations[(j, i)] = placement.formation
            else:
                reasons[j, i] = reason
            if advance is not None:
                advance(1)
    return reachable, reasons


def _direct(planner: Planner, offset: np.ndarray, depth: float, centre: np.ndarray,
            turn: np.ndarray) -> tuple[Placement | None, str]:
    """The placement `place` finds for this target, or None with the reason it gives."""
    planned, outcome = _planner.place(*planner._native_arguments(
        offset, depth, centre, turn, None, _STARTS, _MAX_ITERATIONS))
    if planned:
        return planner._placement(outcome), ""
    return None, outcome[0]


def _pair(name: str, value: Any) -> tuple[float, float]:
    pair = arrays.real_array(name, value).astype(np.float64)
    if pair.shape != (2,) or not np.isfinite(pair).all() or not pair[0] <= pair[1]:
        raise ValueError(f"{name} must be two finite numbers, lowest first; got {value!r}")
    return float(pair[0]), float(pair[1])


def _survey_in_worker(hold_height: Any, sheet: np.ndarray, min_spacing: float,
                      max_stretch: float, depth: float, xs: np.ndarray,
                      ys: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
    """One depth of a workspace map, in a worker: the planner is built again there, since
    its native state does not travel between processes."""
    from .planning import Planner

    planner = Planner(hold_height, sheet, min_spacing=min_spacing, max_stretch=max_stretch)
    return _survey(planner, depth, xs, ys)
