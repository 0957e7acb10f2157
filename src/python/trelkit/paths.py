"""Planned paths: robot trajectories that carry the object through waypoints, within limits.

The object's path is a cubic spline through the waypoints (position and depth) with the team
at rest at both ends, so velocity and acceleration are continuous: no step changes a velocity
by more than the acceleration there allows, waypoints included. The team's heading follows a
spline of the same kind through its values at the waypoints, and the team frame turns with it.
Every step's formation is planned from the one before, carried into the step's team frame
(continuation), which keeps the object on one branch. A start formation is the first step.

Speeds and accelerations are judged as the fixed-step simulation moves: a robot's velocity
over step k is its move divided by dt, its acceleration at step k the change from the velocity
before, over dt (the team is at rest before the first step and after the last); the object's
the same, from the simulated object path.
"""

from __future__ import annotations

import math
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any

import numpy as np

from _trelkit import TrelError, TrelSimulation

from . import arrays
from .plan_values import (_MAX_PATH_STEPS, _STARTS, PATH_TOLERANCE, _fields_key, _finite_pair,
                          _g, _point, _rotation)
from .results import _ValueEquality
from .scenario import FIXED_STEP, Scenario, Segment
from .tables import decimal

if TYPE_CHECKING:
    from .planning import Planner

ROBOT_SPEED = "max_robot_speed"
ROBOT_ACCELERATION = "max_robot_acceleration"
OBJECT_SPEED = "max_object_speed"
OBJECT_ACCELERATION = "max_object_acceleration"


class PathLimitError(ValueError):
    """A path that asks for more than its limits allow; str() says when and which limit.

    `time` is the step's time, `limit` the keyword of the limit that fails ("max_robot_speed",
    "max_robot_acceleration", "max_object_speed" or "max_object_acceleration"), `needed` the
    value the path asks for there, `maximum` the limit and `robot` the robot (None: the object).
    """

    def __init__(self, time: float, limit: str, needed: float, maximum: float,
                 robot: int | None) -> None:
        who = "the object" if robot is None else f"robot {robot}"
        what = "a speed" if limit in (ROBOT_SPEED, OBJECT_SPEED) else "an acceleration"
        super().__init__(f"at t = {time:.6g}: {who} needs {what} of {needed:.6g}, beyond "
                         f"{limit} {maximum:g}")
        self.time = time
        self.limit = limit
        self.needed = needed
        self.maximum = maximum
        self.robot = robot


@dataclass(frozen=True, eq=False, repr=False)
class PathLimits(_ValueEquality):
    """The most a path may ask: per robot (one value a robot) and for the object; None is no
    limit. Speeds are in the caller's unit per unit of time, accelerations per time squared."""

    robot_speed: np.ndarray | None = None
    robot_acceleration: np.ndarray | None = None
    object_speed: float | None = None
    object_acceleration: float | None = None

    def _key(self) -> tuple[Any, ...]:
        return tuple(None if v is None else np.asarray(v).tobytes() for v in
                     (self.robot_speed, self.robot_acceleration, self.object_speed,
                      self.object_acceleration))

    def to_dict(self) -> dict[str, Any]:
        def plain(value: Any) -> Any:
            if value is None:
                return None
            values = np.ravel(value).tolist()
            return values[0] if len(set(values)) == 1 else values

        return {ROBOT_SPEED: plain(self.robot_speed),
                ROBOT_ACCELERATION: plain(self.robot_acceleration),
                OBJECT_SPEED: plain(self.object_speed),
                OBJECT_ACCELERATION: plain(self.object_acceleration)}


def _limit(name: str, value: Any) -> float | None:
    if value is None:
        return None
    number = arrays.real_number(name, value)
    if not number > 0.0 or not math.isfinite(number):
        raise ValueError(f"{name} must be a positive number or None; got {value!r}")
    return number


def _robot_limit(name: str, value: Any, count: int) -> np.ndarray | None:
    """One positive limit a robot, from one value for all or `count` values."""
    if value is None:
        return None
    if np.ndim(value) == 0:
        values = np.full(count, arrays.real_number(name, value))
    else:
        values = arrays.real_array(name, value).astype(np.float64)
    if values.shape != (count,) or not (np.isfinite(values).all() and (values > 0).all()):
        raise ValueError(f"{name} must be a positive number or {count} of them, one per "
                         f"robot; got {value!r}")
    return values


def make_limits(count: int, robot_speed: Any, robot_acceleration: Any, object_speed: Any,
                object_acceleration: Any) -> PathLimits:
    return PathLimits(_robot_limit(ROBOT_SPEED, robot_speed, count),
                      _robot_limit(ROBOT_ACCELERATION, robot_acceleration, count),
                      _limit(OBJECT_SPEED, object_speed),
                      _limit(OBJECT_ACCELERATION, object_acceleration))


def step_rates(points: np.ndarray, dt: float) -> tuple[np.ndarray, np.ndarray]:
    """Speeds (m, ...) over each of the m steps of a path of m + 1 points (m + 1, ..., d), and
    accelerations (m + 1, ...) at each step, from rest before the first and to rest after the
    last."""
    velocity = np.diff(points, axis=0) / dt
    rest = np.zeros_like(velocity[:1])
    change = np.diff(np.concatenate([rest, velocity, rest]), axis=0) / dt
    return np.linalg.norm(velocity, axis=-1), np.linalg.norm(change, axis=-1)


def velocity_rates(velocities: np.ndarray, dt: float) -> tuple[np.ndarray, np.ndarray]:
    """As `step_rates`, from the velocities of each step (m, ..., d) themselves."""
    rest = np.zeros_like(velocities[:1])
    change = np.diff(np.concatenate([rest, velocities, rest]), axis=0) / dt
    return np.linalg.norm(velocities, axis=-1), np.linalg.norm(change, axis=-1)


@dataclass(frozen=True, eq=False, repr=False)
class PathPlan(_ValueEquality):
    """Robot trajectories for the fixed-step simulation, with the planned and simulated paths.

    Step k is at time `times[k]`; `formations[k]` (absolute, float32) is where the team stands
    then and `velocities[k]` (float32) takes it to step k + 1 in one step of `dt`. `route` is
    the team's centroid per step and `headings` its heading, `planned` the object path asked
    for (absolute x, y, z above the floor) and `simulated` the path the fixed-step simulation
    produced with these velocities. `deviation` is the largest distance between the two,
    `largest_move` the largest move of the simulated object in one step and `planned_step` the
    largest move planned for one step. `limits` are the limits the plan was made to meet; the
    `largest_*` speeds and accelerations are what it uses (the team at rest before and after).
    """

    hold_height: float
    sheet: np.ndarray
    dt: float
    times: np.ndarray
    formations: np.ndarray
    velocities: np.ndarray
    route: np.ndarray
    headings: np.ndarray
    planned: np.ndarray
    simulated: np.ndarray
    tolerance: float
    extent: float
    limits: PathLimits = PathLimits()

    @property
    def deviation(self) -> float:
        return float(np.max(np.linalg.norm(self.simulated - self.planned, axis=1)))

    @property
    def heading(self) -> float:
        """The team's heading at the first step (`headings` has one per step)."""
        return float(self.headings[0])

    @property
    def largest_move(self) -> float:
        return float(np.max(np.linalg.norm(np.diff(self.simulated, axis=0), axis=1), initial=0))

    @property
    def planned_step(self) -> float:
        return float(np.max(np.linalg.norm(np.diff(self.planned, axis=0), axis=1), initial=0))

    @property
    def largest_robot_speed(self) -> float:
        return float(np.max(velocity_rates(self._robot_velocities(), self.dt)[0], initial=0))

    @property
    def largest_robot_acceleration(self) -> float:
        return float(np.max(velocity_rates(self._robot_velocities(), self.dt)[1], initial=0))

    @property
    def largest_object_speed(self) -> float:
        return float(np.max(step_rates(self.simulated, self.dt)[0], initial=0))

    @property
    def largest_object_acceleration(self) -> float:
        return float(np.max(step_rates(self.simulated, self.dt)[1], initial=0))

    def _robot_velocities(self) -> np.ndarray:
        return self.velocities.astype(np.float64)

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
                f"{_point(self.planned[0])} to {_point(self.planned[-1])}; robots up to "
                f"speed {self.largest_robot_speed:.3g}, acceleration "
                f"{self.largest_robot_acceleration:.3g}; deviation {self.deviation:.3g} "
                f"(tolerance {self.tolerance:.3g}): {verdict})")

    def to_dict(self) -> dict[str, Any]:
        """The plan's figures as plain Python values, ready for JSON (the trajectories
        themselves are the scenario's: `scenario().to_dict()`)."""
        return {
            "robot_count": len(self.sheet),
            "steps": len(self.times) - 1,
            "dt": self.dt,
            "start_time": float(self.times[0]),
            "end_time": float(self.times[-1]),
            "heading_start": float(self.headings[0]),
            "heading_end": float(self.headings[-1]),
            "tolerance": self.tolerance,
            "deviation": self.deviation,
            "largest_move": self.largest_move,
            "planned_step": self.planned_step,
            "within_tolerance": self.within_tolerance,
            "largest_robot_speed": self.largest_robot_speed,
            "largest_robot_acceleration": self.largest_robot_acceleration,
            "largest_object_speed": self.largest_object_speed,
            "largest_object_acceleration": self.largest_object_acceleration,
            "limits": self.limits.to_dict(),
        }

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


def clamped_spline(knots: np.ndarray, values: np.ndarray, at: np.ndarray) -> np.ndarray:
    """The cubic spline through `values` (k, ...) at rising `knots` (k,) with zero slope at
    both ends, at the times `at` (held at the end values outside the knots)."""
    y = values.reshape(len(knots), -1)
    h = np.diff(knots)
    slope = np.diff(y, axis=0) / h[:, None]
    # Second derivatives from the tridiagonal system (Thomas algorithm; diagonally dominant).
    k = len(knots)
    lower = np.concatenate([h, [0.0]])[:-1]
    diagonal = 2.0 * np.concatenate([[h[0]], h[:-1] + h[1:], [h[-1]]])
    upper = h
    rhs = 6.0 * (np.concatenate([slope, np.zeros_like(slope[:1])])
                 - np.concatenate([np.zeros_like(slope[:1]), slope]))
    c = np.zeros(k - 1)
    d = np.zeros_like(rhs)
    c[0] = upper[0] / diagonal[0]
    d[0] = rhs[0] / diagonal[0]
    for i in range(1, k):
        pivot = diagonal[i] - lower[i - 1] * c[i - 1]
        if i < k - 1:
            c[i] = upper[i] / pivot
        d[i] = (rhs[i] - lower[i - 1] * d[i - 1]) / pivot
    m = np.zeros_like(d)
    m[-1] = d[-1]
    for i in range(k - 2, -1, -1):
        m[i] = d[i] - c[i] * m[i + 1]
    t = np.clip(at, knots[0], knots[-1])
    i = np.clip(np.searchsorted(knots, t, side="right") - 1, 0, k - 2)
    width = h[i][:, None]
    a = (knots[i + 1] - t)[:, None]
    b = (t - knots[i])[:, None]
    out = (m[i] * a**3 + m[i + 1] * b**3) / (6.0 * width) \
        + (y[i] / width - m[i] * width / 6.0) * a + (y[i + 1] / width - m[i + 1] * width / 6.0) * b
    return out.reshape((len(at),) + values.shape[1:])


def _ease(s: np.ndarray) -> np.ndarray:
    """From 0 to 1 with zero slope at both ends."""
    s = np.clip(s, 0.0, 1.0)
    return s * s * (3.0 - 2.0 * s)


def team_frame(sheet: np.ndarray, formation: np.ndarray) -> tuple[np.ndarray, float]:
    """A formation's centroid and heading: the turn that best fits the centred sheet onto it."""
    f = formation.astype(np.float64)
    s = sheet.astype(np.float64)
    q = f - f.mean(axis=0)
    p = s - s.mean(axis=0)
    cross = float(np.sum(p[:, 0] * q[:, 1] - p[:, 1] * q[:, 0]))
    dot = float(np.sum(p * q))
    return f.mean(axis=0), math.atan2(cross, dot)


def _headings(heading: Any, count: int) -> np.ndarray | None:
    if heading is None:
        return None
    if np.ndim(heading) == 0:
        return np.full(count, arrays.real_number("heading", heading))
    values = arrays.real_array("heading", heading).astype(np.float64)
    if values.shape != (count,) or not np.isfinite(values).all():
        raise ValueError(f"heading must be a finite number or {count} of them, one per "
                         f"waypoint; got {heading!r}")
    return values


def waypoints(times: Any, positions: Any, depths: Any,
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


def _check_object(planned: np.ndarray, times: np.ndarray, dt: float,
                  limits: PathLimits) -> None:
    speed, acceleration = step_rates(planned, dt)
    _check(speed, times, limits.object_speed, OBJECT_SPEED)
    _check(acceleration, times, limits.object_acceleration, OBJECT_ACCELERATION)


def _check_robots(velocities: np.ndarray, times: np.ndarray, dt: float,
                  limits: PathLimits) -> None:
    speed, acceleration = velocity_rates(velocities.astype(np.float64), dt)
    _check(speed, times, limits.robot_speed, ROBOT_SPEED)
    _check(acceleration, times, limits.robot_acceleration, ROBOT_ACCELERATION)


def _check(values: np.ndarray, times: np.ndarray, maximum: Any, name: str) -> None:
    """Raises PathLimitError at the first step whose value is beyond its limit (rows are
    steps; columns, where there are, robots)."""
    if maximum is None:
        return
    beyond = values > maximum
    if not beyond.any():
        return
    rows = beyond.reshape(len(values), -1)
    step = int(np.argmax(rows.any(axis=1)))
    robot = int(np.argmax(rows[step])) if values.ndim > 1 else None
    needed = float(values[step] if robot is None else values[step, robot])
    bound = float(np.ravel(maximum)[0 if robot is None else robot])
    time = float(times[min(step, len(times) - 1)])
    raise PathLimitError(time, name, needed, bound, robot)


def plan_path(planner: Planner, times: Any, positions: Any, depths: Any, heading: Any,
              offset: Any, dt: Any, start: Any, limits: PathLimits) -> PathPlan:
    """`Planner.path` for `planner`."""
    when, where, below, step = waypoints(times, positions, depths, dt)
    turns = _headings(heading, len(when))
    fixed = None if offset is None else _finite_pair("offset", offset)
    hold = float(planner.hold_height)
    first: np.ndarray | None = None
    correction = np.zeros(2)
    if start is not None:
        first = arrays.planar_points("start", start, planner.robot_count)
        centre, angle = team_frame(planner.sheet, first)
        if turns is None:
            turns = np.full(len(when), angle)
        # The start's heading, as the turn nearest the one asked for at the first waypoint.
        turns[0] = turns[0] + math.remainder(angle - turns[0], 2.0 * math.pi)
        po = _held(planner, first, np.array([*where[0], hold - below[0]]))
        where[0], below[0] = po[:2], hold - po[2]
        held = _rotation(turns[0]).T @ (po[:2] - centre)
        base = fixed if fixed is not None else planner.natural_offset(max(below[0], 0.0))
        correction = held - base
    if turns is None:
        turns = np.zeros(len(when))
    count = int(math.ceil((when[-1] - when[0]) / step - 1e-9))
    times_k = when[0] + step * np.arange(count + 1)
    path = clamped_spline(when, np.column_stack([where, below]), times_k)
    angles = clamped_spline(when, turns, times_k)
    fade = 1.0 - _ease((times_k - when[0]) / (when[1] - when[0]))
    planned = np.column_stack([path[:, :2], hold - path[:, 2]])
    _check_object(planned, times_k, step, limits)
    formations, route, shapes = [], [], []
    targets: list[tuple[np.ndarray, float]] = []
    for k, (x, y, d) in enumerate(path):
        base = planner.natural_offset(max(d, 0.0)) if fixed is None else fixed
        local = base + fade[k] * correction
        turn = _rotation(angles[k])
        centre = np.array([x, y]) - turn @ local
        if k == 0 and first is not None:
            formations.append(first)
            route.append(centre)
            shapes.append((first.astype(np.float64) - centre) @ turn)
            targets.append((local, d))
            continue
        guess = None
        if shapes:
            # The last step's shape, carried into this step's team frame.
            guess = centre + shapes[-1] @ turn.T
        tries = _STARTS if guess is None else 1
        placement, _ = planner._attempt(local, d, centre, turn, guess, tries)
        if placement is None:
            raise planner._unreachable(local, d, centre, turn, guess,
                                       tries).at(float(times_k[k]))
        shapes.append((placement.formation.astype(np.float64) - centre) @ turn)
        formations.append(placement.formation)
        route.append(centre)
        targets.append((local, d))
    _smooth(planner, formations, shapes, route, angles, targets)
    velocities, simulated = _drive(planner, formations, planned, np.float32(step))
    _check_robots(velocities, times_k, float(np.float32(step)), limits)
    _check_object(simulated, times_k, float(np.float32(step)), limits)
    return PathPlan(planner.hold_height, planner.sheet.copy(), float(np.float32(step)),
                    times_k, np.array(formations), velocities, np.array(route), angles,
                    planned, simulated, PATH_TOLERANCE * planner.extent, planner.extent,
                    limits)


_SMOOTHING_PASSES = 3


def _smooth(planner: Planner, formations: list[np.ndarray], shapes: list[np.ndarray],
            route: list[np.ndarray], angles: np.ndarray,
            targets: list[tuple[np.ndarray, float]]) -> None:
    """Evens out the robots' tracks where the step-by-step solve wandered in the team's free
    directions: each inner step is planned again from a shape halfway to its neighbours'
    mean, which the planner corrects only in the directions that move the object. A step
    whose new plan fails keeps its formation; the first step (and a start formation) stays."""
    last = len(formations) - 1
    for _ in range(_SMOOTHING_PASSES):
        before = [shape.copy() for shape in shapes]
        for k in range(1, last):
            shape = 0.5 * before[k] + 0.25 * (before[k - 1] + before[k + 1])
            turn = _rotation(angles[k])
            local, depth = targets[k]
            placement, _ = planner._attempt(local, depth, route[k], turn,
                                            route[k] + shape @ turn.T, 1)
            if placement is not None:
                formations[k] = placement.formation
                shapes[k] = (placement.formation.astype(np.float64) - route[k]) @ turn


def _held(planner: Planner, formation: np.ndarray, reference: np.ndarray) -> np.ndarray:
    """Where the formation holds the object: its stable branch nearest `reference`."""
    from .equilibrium import solve

    try:
        found = solve(planner.hold_height, planner.sheet, formation,
                      reference=reference.astype(np.float32))
    except TrelError as error:
        raise ValueError(f"the start formation holds the object on no stable branch: "
                         f"{error}") from None
    return found.selected.po.astype(np.float64)


def _drive(planner: Planner, formations: list[np.ndarray], planned: np.ndarray,
           dt: np.float32) -> tuple[np.ndarray, np.ndarray]:
    """Velocities that take the fixed-step simulation through the formations, and the
    object path it gives (NaN at steps whose update failed)."""
    simulation = TrelSimulation(planner.hold_height, planner.sheet, formations[0],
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
    shape = (len(velocities), planner.robot_count, 2)
    return np.array(velocities, dtype=np.float32).reshape(shape), np.array(simulated)
