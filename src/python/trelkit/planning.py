"""Formation planning: where the robots must stand to put the object at a chosen place.

The forward question (where does the object rest for this formation?) is the engine's; this
module answers the inverse one with the engine's update as its only model.

Team frame. A team stands with its centroid (the mean of the robots' positions) at `centroid`
and its heading `heading` (radians, counter-clockwise): robot i stands at centroid + R q_i,
where R turns by the heading and the shape q has its mean at the origin and is not turned
against the sheet (the best-fitting rotation of the sheet, centred on its vertices' mean, onto
q is the identity). An even draw-in q = a (S - mean S) is such a shape. Targets are given in
this frame: the object's offset from the centroid (x along the heading, y across it) and its
depth below the holding height. Lengths are in the caller's unit; tolerances are fractions of
the sheet's extent (the larger side of its bounding box).

Solving. A drawn-in copy leaves the object at the circumcentre vo of its taut triangle,
offset a (vo - mean S) from the centroid at depth sqrt(1 - a^2) rho (rho the circumradius).
That gives the start: the even draw-in whose branch passes nearest the target. From there a
damped Gauss-Newton (Levenberg-Marquardt) iteration moves every robot, in the 2n - 3
directions that keep centroid and heading, with a Jacobian by finite differences over the
engine. The forward map is piecewise smooth (the taut set changes across seams), so the
iteration moves the object a bounded distance per step and always follows the stable branch
nearest to where the object was (continuation), accepts only steps that bring it nearer to the
target, and keeps the formation feasible with a margin (no pair of robots stretched beyond
`max_stretch` of their vertices' distance) and its robots at least `min_spacing` apart: pair
limits the next step would cross become equality rows of the step.

A target that cannot be reached ends in `UnreachableTargetError`, naming why and the nearest
target the planner could reach, which has been planned again from the start to prove it.
"""

from __future__ import annotations

import math
from dataclasses import dataclass
from typing import Any, Callable

import numpy as np

from _trelkit import TrelError, TrelFk, TrelSimulation

from . import arrays
from .explain import memory_explained
from .progress import ProgressBar
from .results import _ValueEquality
from .tables import decimal, table
from .scenario import DEFAULT_DT, FIXED_STEP, Scenario, Segment

TOLERANCE = 1e-4  # how near the object must come to a target, as a fraction of the extent
PATH_TOLERANCE = 1e-3  # how near a simulated path must follow its plan, same unit
_MAX_PATH_STEPS = 100_000
_CONVERGED = 1e-5  # the iteration's own goal, below TOLERANCE to leave room for rounding
_DIFFERENCE_STEP = 1e-3  # finite-difference step, fraction of the extent
_STEP_LIMIT = 0.05  # the most the object is asked to move in one iteration, same unit
_MAX_ITERATIONS = 200
_WORKSPACE_ITERATIONS = 60  # per grid point: a workspace is a survey, not a guarantee
_BAND = 1e-4  # a pair this near its limit (relative) after a step is held by the step
_HOLD = 5e-3  # where a held pair is put: this far inside its limit (relative)
_STARTS = 8  # how many starting shapes a placement may try
_NUDGED_STARTS = 100  # shapes nudged at random, tried when no drawn-in shape holds the object
_SQUEEZE = 0.6  # how much a squeezed starting shape is narrower across than along
_STABLE_MARGIN = 5e-3  # the least multiplier a step may leave a taut cable (else it slackens)

TOO_DEEP = "too deep"
TOO_SHALLOW = "too shallow"
OFFSET_UNREACHABLE = "offset unreachable"


def _rotation(angle: float) -> np.ndarray:
    c, s = math.cos(angle), math.sin(angle)
    return np.array([[c, -s], [s, c]])


def _finite(name: str, value: Any) -> float:
    number = arrays.real_number(name, value)
    if not math.isfinite(number):
        raise ValueError(f"{name} must be a finite number; got {number!r}")
    return number


def _finite_pair(name: str, value: Any) -> np.ndarray:
    pair = arrays.real_array(name, value).astype(np.float64)
    if pair.shape != (2,) or not np.isfinite(pair).all():
        raise ValueError(f"{name} must be two finite numbers; got {value!r}")
    return pair


def _g(value: float) -> str:
    """A value computed in double precision from float32 ones, to about float32's precision."""
    return f"{float(value):.6g}"


def _point(values: Any) -> str:
    return "(" + ", ".join(_g(v) for v in values) + ")"


def _float32_point(values: Any) -> str:
    return "(" + ", ".join(decimal(v) for v in values) + ")"


def _describe(offset: np.ndarray, depth: float) -> str:
    return f"offset ({offset[0]:.6g}, {offset[1]:.6g}), depth {depth:.6g}"


def _reason(offset: np.ndarray, depth: float, reached: np.ndarray, reached_depth: float) -> str:
    """Why a target is out of reach, judged from the nearest point reached."""
    across = float(np.linalg.norm(offset - reached))
    down = depth - reached_depth
    if depth <= 0 or (abs(down) >= across and down < 0):
        return TOO_SHALLOW
    if abs(down) >= across:
        return TOO_DEEP
    return OFFSET_UNREACHABLE


class UnreachableTargetError(ValueError):
    """A target the planner cannot reach; str() says why and names the nearest reachable one.

    `reason` is "too deep", "too shallow" or "offset unreachable"; `nearest` is a Placement
    that puts the object at `nearest_offset`, `nearest_depth` (it is itself reachable).
    """

    def __init__(self, reason: str, offset: np.ndarray, depth: float,
                 nearest: Placement | None, time: float | None = None) -> None:
        target = _describe(offset, depth)
        if nearest is None:
            tail = "no formation with a stable branch was found"
        else:
            tail = f"the nearest reachable target is {_describe(nearest.offset, nearest.depth)}"
        when = "" if time is None else f"at t = {time:.6g}: "
        super().__init__(f"{when}target {target} is {reason} for this sheet: {tail}")
        self.time = time
        self.reason = reason
        self.offset = offset
        self.depth = depth
        self.nearest = nearest

    def at(self, time: float) -> UnreachableTargetError:
        """The same error, for the step of a path at `time`."""
        return UnreachableTargetError(self.reason, self.offset, self.depth, self.nearest, time)

    @property
    def nearest_offset(self) -> np.ndarray | None:
        return None if self.nearest is None else self.nearest.offset

    @property
    def nearest_depth(self) -> float | None:
        return None if self.nearest is None else self.nearest.depth


@dataclass(frozen=True, eq=False, repr=False)
class Placement(_ValueEquality):
    """A formation and the branch it holds the object on.

    `formation` (n, 2) float32 is absolute; `po` is the object on the stable branch nearest the
    target (absolute x, y; z above the floor) and `taut_cables` that branch's cables. `offset`
    and `depth` are where that branch puts the object in the team frame; `miss` is its distance
    from the target as a fraction of the sheet's extent; `iterations` counts solver steps.
    """

    formation: np.ndarray
    po: np.ndarray
    taut_cables: tuple[int, ...]
    offset: np.ndarray
    depth: float
    miss: float
    iterations: int

    def _key(self) -> tuple[Any, ...]:
        return (self.formation.tobytes(), self.po.tobytes(), self.taut_cables,
                np.asarray(self.offset).tobytes(), self.depth, self.miss, self.iterations)

    def __repr__(self) -> str:
        return (f"Placement({len(self.formation)} robots, po={_float32_point(self.po)}, "
                f"taut_cables={self.taut_cables}, offset={_point(self.offset)}, "
                f"depth={_g(self.depth)}, miss={self.miss:.2g}, iterations={self.iterations})")


def _fields_key(value: Any) -> tuple[Any, ...]:
    """A dataclass's fields as comparable, hashable values (arrays by shape and contents)."""
    key: list[Any] = []
    for name in value.__dataclass_fields__:
        item = getattr(value, name)
        if isinstance(item, np.ndarray):
            contents = tuple(item.ravel()) if item.dtype == object else item.tobytes()
            item = (item.shape, str(item.dtype), contents)
        key.append(item)
    return tuple(key)


@dataclass(frozen=True, eq=False, repr=False)
class PathPlan(_ValueEquality):
    """Robot trajectories for the fixed-step simulation, with the planned and simulated paths.

    Step k is at time `times[k]`; `formations[k]` (absolute, float32) is where the team stands
    then and `velocities[k]` (float32) takes it to step k + 1 in one step of `dt`. `route` is
    the team's centroid per step, `planned` the object path asked for (absolute x, y, z above the
    floor) and `simulated` the path the fixed-step simulation produced with these velocities.
    `deviation` is the largest distance between the two, `largest_move` the largest move of
    the simulated object in one step and `planned_step` the largest move planned for one step.
    """

    hold_height: float
    sheet: np.ndarray
    dt: float
    times: np.ndarray
    formations: np.ndarray
    velocities: np.ndarray
    route: np.ndarray
    heading: float
    planned: np.ndarray
    simulated: np.ndarray
    tolerance: float
    extent: float

    @property
    def deviation(self) -> float:
        return float(np.max(np.linalg.norm(self.simulated - self.planned, axis=1)))

    @property
    def largest_move(self) -> float:
        return float(np.max(np.linalg.norm(np.diff(self.simulated, axis=0), axis=1), initial=0))

    @property
    def planned_step(self) -> float:
        return float(np.max(np.linalg.norm(np.diff(self.planned, axis=0), axis=1), initial=0))

    @property
    def within_tolerance(self) -> bool:
        """The simulated path stays within `tolerance` and never jumps a branch."""
        return (self.deviation <= self.tolerance
                and self.largest_move <= 2.0 * self.planned_step + self.tolerance)

    def _key(self) -> tuple[Any, ...]:
        return _fields_key(self)

    def __repr__(self) -> str:
        steps = len(self.times) - 1
        verdict = "within tolerance" if self.within_tolerance else "outside tolerance"
        return (f"PathPlan({self.sheet.shape[0]} robots, {steps} steps of {decimal(self.dt)} "
                f"from t = {_g(self.times[0])} to {_g(self.times[-1])}; object from "
                f"{_point(self.planned[0])} to {_point(self.planned[-1])}; deviation "
                f"{self.deviation:.3g} (tolerance {self.tolerance:.3g}): {verdict})")

    def scenario(self) -> Scenario:
        """The plan as a fixed-step scenario that `trelkit simulate` replays."""
        motion = tuple(Segment(1, np.ascontiguousarray(v)) for v in self.velocities)
        return Scenario(FIXED_STEP, self.hold_height, self.sheet,
                        po_initial=self.planned[0].astype(np.float32),
                        initial_formation=self.formations[0], dt=self.dt, motion=motion)

    def plot(self, ax: Any = None) -> Any:
        """Without `ax`, a new matplotlib Figure with the planned and simulated object paths
        over the team's route and their distance over time; with `ax`, the top view drawn
        into it, returning `ax`."""
        from .plan_plotting import plot_path_plan

        return plot_path_plan(self, ax)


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


@dataclass(frozen=True)
class _Solved:
    """The tracked branch of one formation: object (absolute), taut cables, multipliers."""

    po: np.ndarray
    taut: tuple[int, ...]
    multipliers: np.ndarray


@dataclass
class _Track:
    """One state of the iteration: shape coordinates, formation and the tracked object."""

    z: np.ndarray
    formation: np.ndarray  # float32, absolute
    solved: _Solved

    @property
    def po(self) -> np.ndarray:
        return self.solved.po


@dataclass(frozen=True)
class _EvenBranch:
    """A branch of the even draw-in: its virtual object point (centred, unit) and circumradius."""

    vo: np.ndarray
    radius: float

    def contraction(self, depth: float) -> float:
        ratio = depth / self.radius
        return math.sqrt(1.0 - ratio * ratio) if ratio < 1.0 else 0.0

    def depth(self, contraction: float) -> float:
        return math.sqrt(max(1.0 - contraction * contraction, 0.0)) * self.radius


class Planner:
    """Plans formations for one sheet held at one height.

    `min_spacing` is the least distance between two robots (caller's unit); `max_stretch` the
    most a pair of robots may stand apart as a fraction of their vertices' distance (below 1:
    the engine refuses a pair farther apart than its vertices, and a sheet stretched flat holds
    nothing in a stable way).
    """

    def __init__(self, hold_height: Any, sheet: Any, *, min_spacing: float = 0.0,
                 max_stretch: float = 0.999) -> None:
        self.hold_height = arrays.holding_height(hold_height)
        self.sheet = arrays.planar_points("sheet", sheet)
        if len(self.sheet) < 3:
            raise ValueError(f"sheet must have at least 3 vertices; got {len(self.sheet)}")
        spacing = arrays.real_number("min_spacing", min_spacing)
        stretch = arrays.real_number("max_stretch", max_stretch)
        if not spacing >= 0.0:
            raise ValueError(f"min_spacing must be 0 or more; got {spacing}")
        if not 0.0 < stretch < 1.0:
            raise ValueError(f"max_stretch must lie between 0 and 1; got {stretch}")
        self.min_spacing = spacing
        self.max_stretch = stretch
        self._engine = TrelFk(self.hold_height, self.sheet)
        sheet64 = self.sheet.astype(np.float64)
        self._centre = sheet64.mean(axis=0)
        span = sheet64.max(axis=0) - sheet64.min(axis=0)
        self.extent = float(span.max())
        if not self.extent > 0.0:
            raise ValueError("sheet has no extent: all its vertices coincide")
        self._shape = (sheet64 - self._centre) / self.extent  # unit sheet, centred
        n = len(self.sheet)
        self._pairs = np.triu_indices(n, k=1)
        i, j = self._pairs
        self._vertex_distance = np.hypot(*(self._shape[i] - self._shape[j]).T)
        if np.any(self._vertex_distance * stretch <= spacing / self.extent):
            raise ValueError("min_spacing leaves no room: two sheet vertices are nearer than "
                             "min_spacing / max_stretch")
        self._basis = self._shape_basis()
        with memory_explained(n):
            self._even = self._even_branches()

    def __repr__(self) -> str:
        return (f"Planner({self.robot_count} robots, hold_height={decimal(self.hold_height)}, "
                f"extent={_g(self.extent)}, min_spacing={self.min_spacing:g}, "
                f"max_stretch={self.max_stretch:g})")

    # --------------------------------------------------------------------------------------
    # Shapes and the engine

    @property
    def robot_count(self) -> int:
        return len(self.sheet)

    def _shape_basis(self) -> np.ndarray:
        """Orthonormal directions of robot moves that keep centroid and heading (2n x 2n-3)."""
        n = self.robot_count
        constraints = np.zeros((3, 2 * n))
        constraints[0, 0::2] = 1.0
        constraints[1, 1::2] = 1.0
        # The best-fitting rotation stays the identity: sum of s_i x q_i stays 0.
        constraints[2, 0::2] = -self._shape[:, 1]
        constraints[2, 1::2] = self._shape[:, 0]
        _, _, vt = np.linalg.svd(constraints)
        return vt[3:].T

    def _even_branches(self) -> list[_EvenBranch]:
        """The stable branches of an even draw-in (the same for every contraction)."""
        found: list[_EvenBranch] = []
        formation = (0.7 * self._shape * self.extent).astype(np.float32)
        try:
            cache = self._engine.update_stable_solutions(formation)
        except TrelError:
            return found
        for entry in cache.stable():
            vo = (entry.vo.astype(np.float64) - self._centre) / self.extent
            radius = float(np.linalg.norm(self._shape[int(entry.taut_cables[0])] - vo))
            found.append(_EvenBranch(vo, radius))
        return found

    def _formation(self, z: np.ndarray, centroid: np.ndarray, turn: np.ndarray) -> np.ndarray:
        shape = (self._basis @ z).reshape(-1, 2)
        return (centroid + self.extent * shape @ turn.T).astype(np.float32)

    def _solve(self, formation: np.ndarray, reference: np.ndarray) -> _Solved | None:
        """The stable branch nearest `reference` (absolute), or None."""
        try:
            cache = self._engine.update_stable_solutions(formation)
        except TrelError:
            return None
        index = cache.closest_stable_to(reference.astype(np.float32))
        if index is None:  # no stable branch has a finite distance
            return None
        entry = cache.solutions[index]
        return _Solved(entry.po.astype(np.float64), tuple(int(c) for c in entry.taut_cables),
                       entry.lambda_values.astype(np.float64))

    def _distances(self, z: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
        shape = (self._basis @ z).reshape(-1, 2)
        i, j = self._pairs
        delta = shape[i] - shape[j]
        return np.hypot(delta[:, 0], delta[:, 1]), delta

    def _allowed(self, z: np.ndarray) -> bool:
        distance, _ = self._distances(z)
        return bool(np.all(distance <= self.max_stretch * self._vertex_distance)
                    and np.all(distance >= self.min_spacing / self.extent))

    def _pair_rows(self, z: np.ndarray, step: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
        """Rows holding every pair limit that `step` would cross at its limit (less a band)."""
        distance, delta = self._distances(z)
        gradient = np.zeros((len(distance), self._basis.shape[0]))
        unit = delta / np.maximum(distance, 1e-12)[:, None]
        i, j = self._pairs
        rows = np.arange(len(distance))
        gradient[rows, 2 * i] = unit[:, 0]
        gradient[rows, 2 * i + 1] = unit[:, 1]
        gradient[rows, 2 * j] = -unit[:, 0]
        gradient[rows, 2 * j + 1] = -unit[:, 1]
        gradient = gradient @ self._basis
        predicted = distance + gradient @ step
        upper = self.max_stretch * self._vertex_distance
        lower = self.min_spacing / self.extent if self.min_spacing > 0 else -np.inf
        over = predicted > upper * (1.0 - _BAND)
        under = predicted < lower * (1.0 + _BAND)
        goal = np.where(over, upper * (1.0 - _HOLD), lower * (1.0 + _HOLD)) - distance
        chosen = over | under
        return gradient[chosen], goal[chosen]

    # --------------------------------------------------------------------------------------
    # The iteration

    def _starts(self, offset: np.ndarray, depth: float) -> list[np.ndarray]:
        """Even draw-ins to start from, the one whose branch passes nearest the target first.

        Every even branch gives its contraction for the target depth (clipped to the allowed
        range); a few fixed contractions follow for targets no even branch comes near.
        """
        lowest = self.min_spacing / self.extent / float(self._vertex_distance.min())
        low, high = max(lowest * 1.01, 0.05), self.max_stretch * (1.0 - 10 * _HOLD)
        ranked = []
        for branch in self._even:
            a = min(max(branch.contraction(depth), low), high)
            ranked.append((math.hypot(*(a * branch.vo - offset), branch.depth(a) - depth), a))
        contractions = [a for _, a in sorted(ranked)]
        contractions += [low + (high - low) * f for f in (0.5, 0.8, 0.2)]
        unique: list[float] = []
        for a in contractions:
            if all(abs(a - b) > 1e-3 for b in unique):
                unique.append(a)
        shapes = [a * self._shape for a in unique]
        # Squeezed copies, for sheets whose even draw-in holds nothing stable.
        middle = 0.5 * (low + high)
        for angle in (0.0, math.pi / 3, 2 * math.pi / 3):
            turn = _rotation(angle)
            squeeze = turn @ np.diag([middle, middle * _SQUEEZE]) @ turn.T
            shapes.append(self._shape @ squeeze.T)
        # Shapes with every robot nudged at random (the same ones on every call), for sheets
        # that only hold the object on four or five cables.
        nudges = np.random.default_rng(0)
        for k in range(_NUDGED_STARTS):
            a = min(max((0.6, 0.75, 0.85, 0.92)[k % 4], low), high)
            shapes.append(a * self._shape + nudges.normal(0.0, 0.3 * (1.0 - a),
                                                          self._shape.shape))
        return [self._basis.T @ shape.ravel() for shape in shapes]

    def _derivatives(self, track: _Track, centroid: np.ndarray,
                     turn: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
        """Finite-difference derivatives of the object (unit extent) and of the multipliers.

        A multiplier row is NaN where a nudge changed the taut set (the branch meets a seam).
        """
        jacobian = np.zeros((3, len(track.z)))
        multipliers = np.full((len(track.solved.taut), len(track.z)), np.nan)
        for k in range(len(track.z)):
            for sign in (1.0, -1.0):
                z = track.z.copy()
                z[k] += sign * _DIFFERENCE_STEP
                moved = self._solve(self._formation(z, centroid, turn), track.po)
                if moved is None:
                    continue
                slope = sign / _DIFFERENCE_STEP
                jacobian[:, k] = (moved.po - track.po) / self.extent * slope
                if moved.taut == track.solved.taut:
                    multipliers[:, k] = (moved.multipliers - track.solved.multipliers) * slope
                break
        return jacobian, multipliers

    def _iterate(self, track: _Track, goal: np.ndarray, centroid: np.ndarray, turn: np.ndarray,
                 iterations: int) -> tuple[_Track, int, list[_Track]]:
        """Moves the object towards `goal` (absolute); returns the last state and the path."""
        history = [track]
        damping = 1e-6
        scale = self.extent
        for done in range(iterations):
            distance = np.linalg.norm(track.po - goal)
            if distance <= _CONVERGED * scale:
                return track, done, history
            jacobian, multipliers = self._derivatives(track, centroid, turn)
            wanted = (goal - track.po) / scale
            length = np.linalg.norm(wanted)
            if length > _STEP_LIMIT:
                wanted *= _STEP_LIMIT / length
            accepted = None
            for _ in range(8):
                step = self._step(track, jacobian, multipliers, wanted, damping)
                for fraction in (1.0, 0.5, 0.25, 0.125):
                    z = track.z + fraction * step
                    if not self._allowed(z):
                        continue
                    formation = self._formation(z, centroid, turn)
                    solved = self._solve(formation, track.po)
                    if solved is None:
                        continue
                    predicted = np.linalg.norm(fraction * (jacobian @ step)) * scale
                    moved = np.linalg.norm(solved.po - track.po)
                    if moved <= 2.0 * predicted + 1e-6 * scale and np.linalg.norm(
                            solved.po - goal) < distance * (1.0 - 1e-4):
                        accepted = _Track(z, formation, solved)
                        break
                if accepted is not None:
                    break
                damping = max(damping * 10.0, 1e-4)
            if accepted is None:
                # The branch ends or runs into a limit here: carry on from the stable branch
                # nearest the goal if this formation has one nearer than the tracked one.
                other = self._solve(track.formation, goal)
                if other is None or np.linalg.norm(other.po - goal) >= distance * (1.0 - 1e-3):
                    return track, done, history
                accepted = _Track(track.z, track.formation, other)
            damping = max(damping / 10.0, 1e-9)
            track = accepted
            history.append(track)
        return track, iterations, history

    def _step(self, track: _Track, jacobian: np.ndarray, multipliers: np.ndarray,
              wanted: np.ndarray, damping: float) -> np.ndarray:
        """The least-norm damped step that moves the object by `wanted` (unit extent).

        Pair limits and multiplier floors that the step would cross become equality rows that
        hold them at their limit, so the step slides along them instead of stopping.
        """
        rows, goals = jacobian, wanted
        step = np.zeros(len(track.z))
        known = ~np.isnan(multipliers).any(axis=1)
        floor_rows = multipliers[known]
        floor_goals = _STABLE_MARGIN - track.solved.multipliers[known]
        for _ in range(4):
            system = rows @ rows.T + damping * np.eye(len(rows))
            try:
                step = rows.T @ np.linalg.solve(system, goals)
            except np.linalg.LinAlgError:
                break
            limits, limit_goals = self._pair_rows(track.z, step)
            weak = floor_rows @ step < floor_goals
            if len(limits) == 0 and not weak.any():
                break
            rows = np.vstack([jacobian, floor_rows[weak], limits])
            goals = np.concatenate([wanted, floor_goals[weak], limit_goals])
            if len(rows) > len(track.z):  # more limits than freedom: keep the first ones
                rows, goals = rows[: len(track.z)], goals[: len(track.z)]
        return step

    # --------------------------------------------------------------------------------------
    # Placing

    def _frame(self, centroid: Any, heading: Any) -> tuple[np.ndarray, np.ndarray]:
        return _finite_pair("centroid", centroid), _rotation(_finite("heading", heading))

    def _target(self, offset: Any, depth: Any) -> tuple[np.ndarray, float]:
        return _finite_pair("offset", offset), _finite("depth", depth)

    def _placement(self, track: _Track, target: np.ndarray, centre: np.ndarray,
                   turn: np.ndarray, iterations: int) -> Placement:
        """The result as the rule reads it: the stable branch nearest the target."""
        solved = self._solve(track.formation, target)
        assert solved is not None  # the formation was solved before
        po, taut = solved.po, solved.taut
        formation = track.formation.copy()
        formation.setflags(write=False)
        return Placement(formation, po.astype(np.float32), taut,
                         turn.T @ (po[:2] - centre), float(self.hold_height) - po[2],
                         float(np.linalg.norm(po - target) / self.extent), iterations)

    def place(self, offset: Any, depth: Any, *, centroid: Any = (0.0, 0.0),
              heading: Any = 0.0, start: Any = None) -> Placement:
        """A formation that puts the object at `offset` (team frame) and `depth`.

        `start` (absolute formation, with the team's centroid and heading) is tried before the
        planner's own starting shapes. Raises UnreachableTargetError when the target cannot be
        reached, ValueError for bad arguments.
        """
        centre, turn = self._frame(centroid, heading)
        local, below = self._target(offset, depth)
        placement, history = self._attempt(local, below, centre, turn, start)
        if placement is not None:
            return placement
        raise self._unreachable(local, below, centre, turn, history)

    def _attempt(self, offset: np.ndarray, depth: float, centre: np.ndarray, turn: np.ndarray,
                 start: Any = None, limit: int = _STARTS,
                 iterations: int = _MAX_ITERATIONS) -> tuple[Placement | None, list[_Track]]:
        """The placement, or None with the states of the attempt that came nearest.

        `start` (absolute formation) is tried first; the drawn-in starts follow up to `limit`
        attempts in all.
        """
        target = np.array([*(centre + turn @ offset), float(self.hold_height) - depth])
        starts = []
        if start is not None:
            formation = arrays.planar_points("start", start, self.robot_count)
            starts.append(self._basis.T @ (((formation.astype(np.float64) - centre) @ turn)
                                           / self.extent).ravel())
        starts += self._starts(offset, depth)
        best: list[_Track] = []
        best_miss = math.inf
        tried = 0
        for z in starts:
            if tried == limit:
                break
            track = self._track(z, centre, turn, target)
            if track is None:
                continue
            tried += 1
            final, done, history = self._iterate(track, target, centre, turn, iterations)
            placement = self._placement(final, target, centre, turn, done)
            if placement.miss <= TOLERANCE:
                return placement, history
            if placement.miss < best_miss:
                best, best_miss = history, placement.miss
        return None, best

    def _track(self, z: np.ndarray, centre: np.ndarray, turn: np.ndarray,
               target: np.ndarray) -> _Track | None:
        if not self._allowed(z):
            return None
        formation = self._formation(z, centre, turn)
        solved = self._solve(formation, target)
        return None if solved is None else _Track(z, formation, solved)

    def _unreachable(self, offset: np.ndarray, depth: float, centre: np.ndarray,
                     turn: np.ndarray, history: list[_Track]) -> UnreachableTargetError:
        """The error for a target the iteration stalled short of, with a proved nearest target.

        The states the iteration passed through are all reachable; the nearest one that a
        fresh plan reaches again becomes the nearest reachable target (failing that, the
        nearest state itself, whose formation reaches it).
        """
        nearest = None
        for back in (0, 1, 2, 4, 8, 16):
            if back >= len(history):
                break
            state = history[-1 - back]
            candidate = self._placement(state, state.po, centre, turn, 0)
            nearest, _ = self._attempt(candidate.offset, candidate.depth, centre, turn)
            if nearest is not None:
                break
        if nearest is None and history:
            # No fresh plan finds it again: the formation that reached it is the proof.
            nearest = self._placement(history[-1], history[-1].po, centre, turn, 0)
        if nearest is None:
            reason = TOO_SHALLOW if depth <= 0 else TOO_DEEP
            return UnreachableTargetError(reason, offset, depth, None)
        reason = _reason(offset, depth, nearest.offset, nearest.depth)
        return UnreachableTargetError(reason, offset, depth, nearest)

    # --------------------------------------------------------------------------------------
    # Paths

    def natural_offset(self, depth: float) -> np.ndarray:
        """Where an even draw-in to `depth` holds the object (team frame), on its branch that
        reaches deepest; the centroid when no even draw-in holds it."""
        depth = _finite("depth", depth)
        if depth < 0:
            raise ValueError(f"depth must be 0 or more (below the holding height); got {depth!r}")
        if not self._even:
            return np.zeros(2)
        branch = max(self._even, key=lambda b: b.radius)
        return branch.contraction(depth / self.extent) * branch.vo * self.extent

    def path(self, times: Any, positions: Any, depths: Any, *, heading: Any = 0.0,
             offset: Any = None, dt: Any = DEFAULT_DT) -> PathPlan:
        """Robot trajectories that carry the object through the waypoints.

        `times` (k,) rise strictly; `positions` (k, 2) are absolute and `depths` (k,) below the
        holding height. The object moves linearly between waypoints, one fixed step of `dt` at
        a time. The team keeps `heading` and carries the object at `offset` (team frame; by
        default where an even draw-in to each depth holds it), so its centroid follows the
        object's path less that offset: the team's route. Every step's formation starts from
        the one before, which keeps the object on one branch. The velocities are taken against
        the fixed-step simulation's own positions, so its rounding does not accumulate.
        Raises UnreachableTargetError (with the time) for a waypoint path the team cannot
        follow.
        """
        when, where, below, step = self._waypoints(times, positions, depths, dt)
        _, turn = self._frame((0.0, 0.0), heading)
        angle = float(heading)
        fixed = None if offset is None else self._target(offset, 0.0)[0]
        count = int(math.ceil((when[-1] - when[0]) / step - 1e-9))
        times_k = when[0] + step * np.arange(count + 1)
        path = np.stack([np.interp(times_k, when, where[:, 0]),
                         np.interp(times_k, when, where[:, 1]),
                         np.interp(times_k, when, below)], axis=1)
        formations, route = [], []
        previous: np.ndarray | None = None
        for k, (x, y, d) in enumerate(path):
            local = self.natural_offset(d) if fixed is None else fixed
            centre = np.array([x, y]) - turn @ local
            start = None
            if previous is not None:
                start = previous + (centre - route[-1])
            placement, history = self._attempt(local, d, centre, turn, start,
                                               _STARTS if start is None else 1)
            if placement is None:
                raise self._unreachable(local, d, centre, turn, history).at(float(times_k[k]))
            previous = placement.formation.astype(np.float64)
            formations.append(placement.formation)
            route.append(centre)
        planned = np.column_stack([path[:, :2], float(self.hold_height) - path[:, 2]])
        velocities, simulated = self._drive(formations, planned, np.float32(step))
        return PathPlan(self.hold_height, self.sheet.copy(), float(np.float32(step)), times_k,
                        np.array(formations), velocities, np.array(route), angle, planned,
                        simulated, PATH_TOLERANCE * self.extent, self.extent)

    def _waypoints(self, times: Any, positions: Any, depths: Any,
                   dt: Any) -> tuple[np.ndarray, np.ndarray, np.ndarray, float]:
        when = arrays.real_array("times", times).astype(np.float64)
        where = arrays.real_array("positions", positions).astype(np.float64)
        below = arrays.real_array("depths", depths).astype(np.float64)
        step = arrays.real_number("dt", dt)
        if when.ndim != 1 or len(when) < 2:
            raise ValueError(f"times must list at least two waypoints; got shape {when.shape}")
        if where.shape != (len(when), 2):
            raise ValueError(f"positions must have shape ({len(when)}, 2); got {where.shape}")
        if below.shape != (len(when),):
            raise ValueError(f"depths must have shape ({len(when)},); got {below.shape}")
        if not (np.isfinite(when).all() and np.isfinite(where).all()
                and np.isfinite(below).all()):
            raise ValueError("waypoints must be finite numbers")
        if not np.all(np.diff(when) > 0):
            raise ValueError("waypoint times must rise strictly")
        if not (math.isfinite(step) and step > 0):
            raise ValueError(f"dt must be a positive number; got {step!r}")
        if (when[-1] - when[0]) / step > _MAX_PATH_STEPS:
            raise ValueError(f"the path takes more than {_MAX_PATH_STEPS} steps of {step:g}")
        return when, where, below, step

    def _drive(self, formations: list[np.ndarray], planned: np.ndarray,
               dt: np.float32) -> tuple[np.ndarray, np.ndarray]:
        """Velocities that take the fixed-step simulation through the formations, and the
        object path it gives (NaN at steps whose update failed)."""
        simulation = TrelSimulation(self.hold_height, self.sheet, formations[0],
                                    planned[0].astype(np.float32), dt)
        velocities = []
        simulated = [simulation.absolute_object_position().astype(np.float64)]
        for formation in formations[1:]:
            here = simulation.absolute_formation().astype(np.float64)
            velocity = ((formation.astype(np.float64) - here) / float(dt)).astype(np.float32)
            velocities.append(velocity)
            simulation.set_velocity(velocity)
            try:
                simulation.step()
            except TrelError:
                simulated.append(np.full(3, np.nan))
            else:
                simulated.append(simulation.absolute_object_position().astype(np.float64))
        shape = (len(velocities), self.robot_count, 2)
        return np.array(velocities, dtype=np.float32).reshape(shape), np.array(simulated)

    # --------------------------------------------------------------------------------------
    # Workspace

    def workspace(self, contractions: Any = (0.5, 0.9), levels: int = 3,
                  x_range: Any = None, y_range: Any = None, resolution: int = 15,
                  progress: bool | Callable[[int, int], None] = True) -> Workspace:
        """Which offsets the team reaches at the depths of `levels` even draw-ins.

        The draw-ins run over `contractions` (lowest, highest; each in (0, 1)); offsets span
        `x_range` and `y_range` (team frame; by default the sheet's own span about its centre)
        on a grid of `resolution` points a side. Each grid point is planned from its reachable
        neighbour (or the planner's first start), so the picture shows what this planner
        reaches; the reason of each unreachable point is the planner's.

        `progress` draws a bar on a terminal or in a notebook once the survey has taken a
        moment (False: none); a function is called with (points done, points in all) instead.
        """
        low, high = self._pair("contractions", contractions)
        if not 0.0 < low <= high < 1.0:
            raise ValueError(f"contractions must lie in (0, 1), lowest first; got {low}, {high}")
        if not (isinstance(levels, int) and levels >= 1):
            raise ValueError(f"levels must be a positive whole number; got {levels!r}")
        if not (isinstance(resolution, int) and 2 <= resolution <= 200):
            raise ValueError(f"resolution must be a whole number from 2 to 200; got {resolution!r}")
        span = 0.5 * self.extent
        xs = np.linspace(*(self._pair("x_range", x_range) if x_range is not None
                           else (-span, span)), resolution)
        ys = np.linspace(*(self._pair("y_range", y_range) if y_range is not None
                           else (-span, span)), resolution)
        contraction = np.linspace(low, high, levels)
        branch = max(self._even, key=lambda b: b.radius) if self._even else None
        radius = branch.radius if branch is not None else 0.5
        depths = np.sqrt(1.0 - contraction**2) * radius * self.extent
        natural = np.array([self.natural_offset(d) for d in depths])
        reachable = np.zeros((levels, resolution, resolution), dtype=bool)
        reasons = np.full((levels, resolution, resolution), "", dtype=object)
        centre, turn = np.zeros(2), np.eye(2)
        bar = ProgressBar("workspace") if progress is True else None
        tick = bar if bar is not None else progress if callable(progress) else None
        total, done = reachable.size, 0
        for k, depth in enumerate(depths):
            formations: dict[tuple[int, int], np.ndarray] = {}
            for j, y in enumerate(ys):
                for i in (range(resolution) if j % 2 == 0 else range(resolution - 1, -1, -1)):
                    start = next((formations[c] for c in ((j, i - 1), (j, i + 1), (j - 1, i))
                                  if c in formations), None)
                    local = np.array([xs[i], y])
                    placement, history = self._attempt(local, float(depth), centre, turn,
                                                       start, 2, _WORKSPACE_ITERATIONS)
                    if placement is not None:
                        reachable[k, j, i] = True
                        formations[(j, i)] = placement.formation
                    else:
                        reasons[k, j, i] = self._stall_reason(local, float(depth), history,
                                                              centre, turn)
                    done += 1
                    if tick is not None:
                        tick(done, total)
        if bar is not None:
            bar.clear()
        return Workspace(self.sheet.copy(), contraction, depths, xs, ys, reachable,
                         reasons, natural)

    def _stall_reason(self, offset: np.ndarray, depth: float, history: list[_Track],
                      centre: np.ndarray, turn: np.ndarray) -> str:
        if not history:
            return TOO_SHALLOW if depth <= 0 else TOO_DEEP
        reached = self._placement(history[-1], history[-1].po, centre, turn, 0)
        return _reason(offset, depth, reached.offset, reached.depth)

    def _pair(self, name: str, value: Any) -> tuple[float, float]:
        pair = arrays.real_array(name, value).astype(np.float64)
        if pair.shape != (2,) or not np.isfinite(pair).all() or not pair[0] <= pair[1]:
            raise ValueError(f"{name} must be two finite numbers, lowest first; got {value!r}")
        return float(pair[0]), float(pair[1])
