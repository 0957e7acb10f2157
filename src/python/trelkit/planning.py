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
directions that keep centroid and heading, on the branch's analytic derivatives, with the
engine's update as the check after each step. The iteration moves the object a bounded
distance per step, always follows the stable branch nearest to where the object was
(continuation), accepts only steps that bring it nearer to the target, and keeps the formation
feasible with a margin (no pair of robots stretched beyond `max_stretch` of their vertices'
distance) and its robots at least `min_spacing` apart. The iteration is the C++ planner of
<trelkit/planner.hpp>, through the extension module `trelkit._planner`.

A target that cannot be reached ends in `UnreachableTargetError`, naming why and the nearest
target the planner could reach, which has been planned again from the start to prove it.
"""

from __future__ import annotations

import concurrent.futures
import math
from dataclasses import dataclass
from typing import Any, Callable

import numpy as np

from _trelkit import TrelError, TrelFk

from . import _planner, arrays
from .explain import memory_explained
from .plan_values import (_GOAL, _MAX_ITERATIONS, _MAX_PATH_STEPS, _STARTS, OFFSET_UNREACHABLE,
                          PATH_TOLERANCE, TOLERANCE, TOO_DEEP, TOO_SHALLOW, _finite,
                          _finite_pair, _float32_point, _g, _point)
from .results import _ValueEquality
from .scenario import DEFAULT_DT
from .tables import decimal
from .paths import PathLimitError, PathLimits, PathPlan, make_limits, plan_path
from .workspace import Workspace, map_workspace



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


@dataclass(frozen=True)
class OtherBranch:
    """Another stable branch of a planned formation: its object position (absolute x, y; z
    above the floor), taut cables and distance from the planned branch's object."""

    po: np.ndarray
    taut_cables: tuple[int, ...]
    distance: float


@dataclass(frozen=True, eq=False, repr=False)
class Placement(_ValueEquality):
    """A formation and the branch it holds the object on.

    `formation` (n, 2) float32 is absolute; `po` is the object on the stable branch nearest the
    target (absolute x, y; z above the floor) and `taut_cables` that branch's cables. `offset`
    and `depth` are where that branch puts the object in the team frame; `miss` is its distance
    from the target as a fraction of the sheet's extent; `iterations` counts solver steps.
    `others` are the formation's other stable branches, each with its distance from `po`;
    `default_choice` indexes the one the default reference selects instead (None: it selects
    the planned branch).
    """

    formation: np.ndarray
    po: np.ndarray
    taut_cables: tuple[int, ...]
    offset: np.ndarray
    depth: float
    miss: float
    iterations: int
    others: tuple[OtherBranch, ...] = ()
    default_choice: int | None = None

    @property
    def unique(self) -> bool:
        """The planned branch is the formation's only stable one."""
        return not self.others

    @property
    def default_selects_planned(self) -> bool:
        """A solve of the formation with the default reference (the floor under the team's
        centroid) selects the planned branch; else it selects `others[default_choice]`."""
        return self.default_choice is None

    def _key(self) -> tuple[Any, ...]:
        return (self.formation.tobytes(), self.po.tobytes(), self.taut_cables,
                np.asarray(self.offset).tobytes(), self.depth, self.miss, self.iterations,
                tuple((b.po.tobytes(), b.taut_cables, b.distance) for b in self.others),
                self.default_choice)

    def __repr__(self) -> str:
        return (f"Placement({len(self.formation)} robots, po={_float32_point(self.po)}, "
                f"taut_cables={self.taut_cables}, offset={_point(self.offset)}, "
                f"depth={_g(self.depth)}, miss={self.miss:.2g}, iterations={self.iterations})")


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
        i, j = np.triu_indices(n, k=1)
        vertex_distance = np.hypot(*(self._shape[i] - self._shape[j]).T)
        if np.any(vertex_distance * stretch <= spacing / self.extent):
            raise ValueError("min_spacing leaves no room: two sheet vertices are nearer than "
                             "min_spacing / max_stretch")
        with memory_explained(n):
            self._even = self._even_branches()
            self._native = _planner.new(float(self.hold_height), self.sheet, spacing, stretch)

    def __repr__(self) -> str:
        return (f"Planner({self.robot_count} robots, hold_height={decimal(self.hold_height)}, "
                f"extent={_g(self.extent)}, min_spacing={self.min_spacing:g}, "
                f"max_stretch={self.max_stretch:g})")

    # --------------------------------------------------------------------------------------
    # Shapes and the engine

    @property
    def robot_count(self) -> int:
        return len(self.sheet)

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

    # --------------------------------------------------------------------------------------
    # Placing

    def _target(self, offset: Any, depth: Any) -> tuple[np.ndarray, float]:
        return _finite_pair("offset", offset), _finite("depth", depth)

    def _placement(self, native: tuple[Any, ...]) -> Placement:
        """A placement from the native planner's tuple."""
        formation, po, taut, offset, depth, miss, iterations, others, choice = native
        formation.setflags(write=False)
        return Placement(formation, po, tuple(taut), np.array(offset), float(depth),
                         float(miss), int(iterations),
                         tuple(OtherBranch(b_po, tuple(b_taut), float(distance))
                               for b_po, b_taut, distance in others), choice)

    def _native_arguments(self, offset: np.ndarray, depth: float, centre: np.ndarray,
                          turn: np.ndarray | float, start: Any, limit: int, iterations: int,
                          goal: float = _GOAL, unambiguous: bool = False) -> tuple[Any, ...]:
        """`turn` is the team's rotation, or its heading as the caller gave it: the angle read
        back from a rotation may differ in its last bit, and so turn the team differently."""
        if start is not None:
            start = arrays.planar_points("start", start, self.robot_count)
        heading = turn if isinstance(turn, float) else math.atan2(turn[1, 0], turn[0, 0])
        return (self._native, (float(offset[0]), float(offset[1])), float(depth),
                (float(centre[0]), float(centre[1])), heading, start, limit, iterations, goal,
                bool(unambiguous))

    def place(self, offset: Any, depth: Any, *, centroid: Any = (0.0, 0.0),
              heading: Any = 0.0, start: Any = None, unambiguous: bool = False) -> Placement:
        """A formation that puts the object at `offset` (team frame) and `depth`.

        `start` (absolute formation, with the team's centroid and heading) is tried before the
        planner's own starting shapes. Raises UnreachableTargetError when the target cannot be
        reached, ValueError for bad arguments. The placement lists the formation's other
        stable branches and says which one the default reference selects; `unambiguous`
        looks on over the starting shapes for a formation whose planned branch is the one the
        default reference selects (the first placement found when none is).
        """
        centre = _finite_pair("centroid", centroid)
        angle = _finite("heading", heading)
        local, below = self._target(offset, depth)
        planned, outcome = _planner.place(*self._native_arguments(
            local, below, centre, angle, start, _STARTS, _MAX_ITERATIONS,
            unambiguous=unambiguous))
        if planned:
            return self._placement(outcome)
        raise self._unreachable_error(local, below, outcome)

    def _attempt(self, offset: np.ndarray, depth: float, centre: np.ndarray, turn: np.ndarray,
                 start: Any = None, limit: int = _STARTS,
                 iterations: int = _MAX_ITERATIONS) -> tuple[Placement | None, Placement | None]:
        """The placement, or None with the nearest placement the attempt reached (or None).

        `start` (absolute formation) is tried first; the drawn-in starts follow up to `limit`
        attempts in all.
        """
        placed, closest = _planner.attempt(*self._native_arguments(
            offset, depth, centre, turn, start, limit, iterations))
        return (None if placed is None else self._placement(placed),
                None if closest is None else self._placement(closest))

    def _unreachable_error(self, offset: np.ndarray, depth: float,
                           outcome: tuple[str, Any]) -> UnreachableTargetError:
        reason, nearest = outcome
        return UnreachableTargetError(reason, offset, depth,
                                      None if nearest is None else self._placement(nearest))

    def _unreachable(self, offset: np.ndarray, depth: float, centre: np.ndarray,
                     turn: np.ndarray, start: Any = None,
                     limit: int = _STARTS) -> UnreachableTargetError:
        """The error for a target out of reach, with a nearest target that a fresh plan (or
        the formation that reached it) proves reachable."""
        planned, outcome = _planner.place(*self._native_arguments(
            offset, depth, centre, turn, start, limit, _MAX_ITERATIONS))
        if planned:  # not expected: the caller's attempt failed with the same arguments
            nearest = self._placement(outcome)
            return UnreachableTargetError(_reason(offset, depth, nearest.offset, nearest.depth),
                                          offset, depth, nearest)
        return self._unreachable_error(offset, depth, outcome)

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

    def path(self, times: Any, positions: Any, depths: Any, *, heading: Any = None,
             offset: Any = None, dt: Any = DEFAULT_DT, start: Any = None,
             max_robot_speed: Any = None, max_robot_acceleration: Any = None,
             max_object_speed: Any = None, max_object_acceleration: Any = None) -> PathPlan:
        """Robot trajectories that carry the object through the waypoints.

        `times` (k,) rise strictly; `positions` (k, 2) are absolute and `depths` (k,) below the
        holding height. The object moves along a cubic spline through the waypoints, at rest
        at the first and the last, one fixed step of `dt` at a time. `heading` (radians) is
        one value for the whole path or one a waypoint (a turning route, splined the same way
        and taken as given: 0 then 2 pi is a full turn); by default the start formation's
        heading, or 0. The team carries the object at `offset` (team frame; by default where
        an even draw-in to each depth holds it), so its centroid follows the object's path
        less that offset turned with the heading: the team's route. Every step's formation
        starts from the one before, which keeps the object on one branch. The velocities are
        taken against the fixed-step simulation's own positions, so its rounding does not
        accumulate.

        `start` is the team as it stands at the first waypoint's time (absolute positions):
        the path's first formation. The first waypoint then only chooses the branch: the
        object starts where the start formation holds it on its stable branch nearest that
        waypoint, and the offset and heading turn from the start's own to the ones asked for
        by the second waypoint.

        Limits (None: none): `max_robot_speed` and `max_robot_acceleration` one value for
        every robot or one a robot, `max_object_speed` and `max_object_acceleration` for the
        object; each is judged at every step, with the team at rest before the first step
        and after the last. Raises PathLimitError (a ValueError naming the time and the
        limit) for a path that asks for more, UnreachableTargetError (with the time) for a
        waypoint path the team cannot follow, ValueError for bad arguments.
        """
        limits = make_limits(self.robot_count, max_robot_speed, max_robot_acceleration,
                             max_object_speed, max_object_acceleration)
        return plan_path(self, times, positions, depths, heading, offset, dt, start, limits)

    # --------------------------------------------------------------------------------------
    # Workspace

    def workspace(self, contractions: Any = (0.5, 0.9), levels: int = 3,
                  x_range: Any = None, y_range: Any = None, resolution: int = 15,
                  progress: bool | Callable[[int, int], None] = True,
                  executor: concurrent.futures.Executor | None = None) -> Workspace:
        """Which offsets the team reaches at the depths of `levels` even draw-ins.

        The draw-ins run over `contractions` (lowest, highest; each in (0, 1)); offsets span
        `x_range` and `y_range` (team frame; by default the sheet's own span about its centre)
        on a grid of `resolution` points a side. Each grid point is planned from its reachable
        neighbour (or the planner's first start), and where that fails as `place` plans it:
        a point is marked unreachable only where `place` raises UnreachableTargetError, with
        that error's reason.

        `progress` draws a bar on a terminal or in a notebook once the survey has taken a
        moment (False: none); a function is called with (points done, points in all) instead.

        `executor` maps the depths in parallel, one task a depth, on the caller's executor (a
        ProcessPoolExecutor, or a Dask client's `get_executor()`, whose workers must import
        trelkit); each depth is walked as in the serial call, so the map is the same. The
        progress then moves a depth at a time; on any exception the depths not yet started
        are cancelled.
        """
        return map_workspace(self, contractions, levels, x_range, y_range, resolution,
                             progress, executor)
