"""Layer counterparts of the two native simulations: array-like input, absolute positions out.

The native classes keep their robots in a local frame (robot 0 at the origin for
`TrelSimulation`, the team's centroid for `TrelManualSimulation`). Everything these classes
report is in the caller's absolute coordinates (z above the floor; `vo` in the sheet's frame);
the native object stays reachable as `native`.
"""

from __future__ import annotations

from dataclasses import dataclass
from typing import Any

import numpy as np

from _trelkit import TrelError, TrelManualSimulation, TrelSimulation

from . import arrays
from .equilibrium import equilibria_of, floor_under_centroid
from .explain import annotate, memory_explained
from .kinematics import NoDerivativeError, differentiate
from .results import Branch, Equilibria
from .tables import decimal

DEFAULT_DT = float(np.float32(1.0 / 30.0))  # the native default step


@dataclass(frozen=True)
class BranchChange:
    """A step in which the selected branch's taut set changed.

    Moving on continuously, the object follows the previous branch for part of the step and
    the new one for the rest, so that to first order its displacement lies between the two
    branches' displacements (each branch's Jacobian times the robots' displacements; zero for
    a branch without a derivative). `distance` is how far the actual displacement lies off
    that segment: the size of the jump. `jumped` says it is more than 1e-4 of the extent plus
    a tenth of the two displacements (room for second-order terms).
    """

    previous: tuple[int, ...]
    current: tuple[int, ...]
    distance: float
    jumped: bool


def _position(values: np.ndarray) -> str:
    return "(" + ", ".join(decimal(v) for v in values) + ")"


class _Tracking:
    """What both simulations share: the selected branch and the cache, in absolute terms."""

    _native: Any
    _sheet: np.ndarray
    _weight: float | None
    _failed: bool

    @property
    def native(self) -> Any:
        """The native simulation object itself (its positions are in its local frame)."""
        return self._native

    @property
    def robot_count(self) -> int:
        return len(self._sheet)

    @property
    def hold_height(self) -> float:
        return self._native.fk_engine.hold_height

    @property
    def sheet(self) -> np.ndarray:
        """The sheet outline, (n, 2), sheet frame."""
        return self._sheet.copy()

    @property
    def global_position(self) -> np.ndarray:
        """The native local frame's origin in absolute coordinates."""
        return self._native.global_position

    def _absolute_formation(self) -> np.ndarray | None:
        raise NotImplementedError

    @property
    def selected(self) -> Branch | None:
        """The selected stable branch (absolute frame); None before the first success.

        After a failed update it is still the branch selected last.
        """
        return self._selected

    @property
    def equilibria(self) -> Equilibria | None:
        """Every branch of the latest update, in absolute coordinates (None before any)."""
        formation = self._absolute_formation()
        position = self._absolute_position()
        if formation is None or position is None:
            return None
        selected = None if self._failed else self._native.solution_index
        return equilibria_of(self._native.solutions(), hold_height=self.hold_height,
                             sheet=self._sheet, formation=formation, reference=position,
                             origin=self.global_position, weight=self._weight,
                             selected=selected)

    def _absolute_position(self) -> np.ndarray | None:
        raise NotImplementedError

    def _select(self) -> None:
        index = self._native.solution_index
        solution = self._native.solutions().solutions[index]
        self._selected = Branch.from_native(
            solution, index, hold_height=self.hold_height, formation=self._absolute_formation(),
            origin=self.global_position, weight=self._weight)
        self._failed = False

    def _fail(self, error: TrelError, formation: np.ndarray) -> None:
        self._failed = True
        annotate(error, self._sheet, formation, self.hold_height)


class Simulation(_Tracking):
    """A team moved by per-robot velocities in fixed time steps (over `TrelSimulation`).

    `po_initial` (x, y absolute, z above the floor) picks the first branch; by default the
    floor under the team's centroid. Each step follows the stable branch nearest to the one
    selected before.
    """

    def __init__(self, hold_height: Any, sheet: Any, initial_formation: Any, *,
                 po_initial: Any = None, dt: float = DEFAULT_DT,
                 weight: float | None = None) -> None:
        height = arrays.holding_height(hold_height)
        self._sheet = arrays.planar_points("sheet", sheet)
        formation = arrays.planar_points("initial_formation", initial_formation)
        start = (floor_under_centroid(formation) if po_initial is None
                 else arrays.spatial_point("po_initial", po_initial))
        self._weight = arrays.weight(weight)
        self.steps = 0
        self._rigid: _RigidMotion | None = None
        self.last_change: BranchChange | None = None
        step = arrays.positive_number("dt", dt)
        try:
            with memory_explained(len(self._sheet)):
                self._native = TrelSimulation(height, self._sheet, formation, start, step)
        except TrelError as error:
            annotate(error, self._sheet, formation, height)
            raise
        self._select()

    @property
    def dt(self) -> float:
        return self._native.dt

    @property
    def velocity(self) -> np.ndarray:
        """One (vx, vy) per robot, absolute units per unit of time."""
        return self._native.velocity

    def set_velocity(self, velocity: Any) -> None:
        """One (vx, vy) per robot, or one pair for every robot."""
        self._native.set_velocity(arrays.velocities(velocity, self.robot_count))

    def step(self) -> Branch:
        """Moves the team by one step and returns the newly selected branch.

        On failure the team has moved, the previous selection is kept, and the native error
        is raised with a note.
        """
        self.steps += 1
        self.last_change = None
        before = self._selected
        formation = self._native.absolute_formation()
        displacement = self._native.velocity.astype(np.float64) * float(np.float32(self.dt))
        try:
            with memory_explained(self.robot_count):
                self._native.step()
        except TrelError as error:
            self._fail(error, self._native.absolute_formation())
            raise
        self._select()
        assert self._selected is not None
        if before is not None and before.taut_cables != self._selected.taut_cables:
            self.last_change = self._change(before, formation, displacement)
        return self._selected

    def _change(self, before: Branch, formation: np.ndarray,
                displacement: np.ndarray) -> BranchChange:
        """How the object moved in a step that changed the selected taut set."""
        after = self._selected
        assert after is not None
        moved_before = self._first_order(before, formation, displacement)
        moved_after = self._first_order(after, self._native.absolute_formation(), displacement)
        # Moving on continuously, the object follows the previous branch for part of the step
        # and the new one for the rest: to first order its displacement lies on the segment
        # between the two branches' displacements. How far it lies off that segment is the
        # jump.
        moved = after.po.astype(np.float64) - before.po.astype(np.float64)
        span = moved_after - moved_before
        share = float(np.clip((moved - moved_before) @ span / (span @ span), 0.0, 1.0)
                      if span @ span > 0 else 0.0)
        distance = float(np.linalg.norm(moved - (moved_before + share * span)))
        extent = max(float(np.ptp(self._sheet, axis=0).max()),
                     float(np.ptp(formation, axis=0).max()))
        second_order = 0.1 * (float(np.linalg.norm(moved_before)) +
                              float(np.linalg.norm(moved_after)))
        jumped = distance > 1e-4 * extent + second_order
        return BranchChange(before.taut_cables, after.taut_cables, distance, jumped)

    def _first_order(self, branch: Branch, formation: np.ndarray,
                     displacement: np.ndarray) -> np.ndarray:
        """The branch's object displacement for the robots' displacement, to first order
        (zero where the branch has no derivative)."""
        try:
            d = differentiate(self.hold_height, self._sheet, formation, branch)
        except NoDerivativeError:
            return np.zeros(3)
        return d.object_velocity(displacement)

    def _absolute_formation(self) -> np.ndarray:
        return self._native.absolute_formation()

    def _absolute_position(self) -> np.ndarray:
        return self._native.absolute_object_position()

    @property
    def absolute_formation(self) -> np.ndarray:
        """The robots' positions, (n, 2), absolute."""
        return self._absolute_formation()

    @property
    def absolute_object_position(self) -> np.ndarray:
        """The selected object position: x, y absolute, z above the floor."""
        return self._absolute_position()

    def __repr__(self) -> str:
        return (f"Simulation({self.robot_count} robots, {self.steps} steps of {decimal(self.dt)}, "
                f"object at {_position(self._absolute_position())} absolute, taut cables "
                f"{self._selected.taut_cables if self._selected else ()})")

    def set_rigid_motion(self, centre_velocity: Any, turning_rate: float) -> None:
        """Starts a rigid motion of the whole team from where it stands now.

        The team's centre (the robots' centroid) travels at `centre_velocity` (vx, vy) and the
        team turns about it at `turning_rate` (radians per unit of time, counter-clockwise).
        Replaces any earlier command; `set_velocity` and `step` keep their meaning.
        """
        velocity = np.asarray(centre_velocity, dtype=np.float64)
        if velocity.shape != (2,):
            raise ValueError(f"centre_velocity must have shape (2,); got {velocity.shape}")
        rate = arrays.real_number("turning_rate", turning_rate)
        local = np.asarray(self._native.formation, dtype=np.float64)
        origin = np.asarray(self._native.global_position, dtype=np.float64)
        self._rigid = _RigidMotion(local, origin, (origin + local).mean(axis=0), velocity, rate)

    def step_rigid_motion(self) -> Branch:
        """One step of the rigid-motion command, then `step`.

        Every robot's velocity is set so that the step ends on the rigid image of the
        command's start shape at the command's new time, computed in float64 relative to
        robot 0 (the native local frame): rounding does not accumulate over any number of
        steps. A failed step still advances the command's time (the robots have moved).
        """
        motion = self._rigid
        if motion is None:
            raise RuntimeError("step_rigid_motion() needs set_rigid_motion() first")
        self._native.set_velocity(motion.next_velocities(
            np.asarray(self._native.formation), np.asarray(self._native.global_position),
            np.float32(self._native.dt)))
        return self.step()

    @property
    def rigid_motion_time(self) -> float | None:
        """The rigid-motion command's elapsed time (steps times dt); None without one."""
        motion = self._rigid
        return None if motion is None else motion.steps * float(np.float32(self.dt))


class _RigidMotion:
    """A rigid-motion command: the start shape and the motion, in float64."""

    def __init__(self, shape: np.ndarray, origin: np.ndarray, centre: np.ndarray,
                 velocity: np.ndarray, turning_rate: float) -> None:
        self.shape = shape  # start positions relative to robot 0
        self.origin = origin  # robot 0's absolute start position
        self.centre = centre  # the start centroid, absolute
        self.velocity = velocity
        self.turning_rate = turning_rate
        self.steps = 0

    def next_velocities(self, local: np.ndarray, origin: np.ndarray,
                        dt: np.float32) -> np.ndarray:
        """float32 velocities that put each robot on the rigid image at the next time."""
        t = (self.steps + 1) * float(dt)
        self.steps += 1
        angle = self.turning_rate * t
        turn = np.array([[np.cos(angle), -np.sin(angle)], [np.sin(angle), np.cos(angle)]])
        here = origin.astype(np.float64)
        if dt == 0:  # nothing moves: the velocities are the rigid field itself
            offset = here + local.astype(np.float64) - self.centre
            field = self.velocity + self.turning_rate * np.stack(
                [-offset[:, 1], offset[:, 0]], axis=1)
            return np.ascontiguousarray(field, dtype=np.float32)
        # Robot 0's absolute target, then the others relative to it: the native step moves
        # robot i locally by (v_i dt - a), a = v_0 dt in float32.
        target0 = self.centre + self.velocity * t + turn @ (self.origin - self.centre)
        velocity = np.empty((len(local), 2), dtype=np.float32)
        velocity[0] = ((target0 - here) / float(dt)).astype(np.float32)
        a = velocity[0] * dt  # float32, as the step computes it
        targets = self.shape @ turn.T
        velocity[1:] = ((targets[1:] - local[1:].astype(np.float64) + a.astype(np.float64))
                        / float(dt)).astype(np.float32)
        return velocity


class ManualSimulation(_Tracking):
    """A team whose absolute formations are handed over one at a time (over
    `TrelManualSimulation`)."""

    def __init__(self, hold_height: Any, sheet: Any, *, weight: float | None = None) -> None:
        height = arrays.holding_height(hold_height)
        self._sheet = arrays.planar_points("sheet", sheet)
        self._weight = arrays.weight(weight)
        self._native = TrelManualSimulation(height, self._sheet)
        self._formation: np.ndarray | None = None
        self._selected: Branch | None = None
        self._failed = False

    def _run(self, formation: np.ndarray, update: Any) -> np.ndarray:
        try:
            with memory_explained(self.robot_count):
                position = update()
        except TrelError as error:
            if len(formation) == self.robot_count:  # a wrong count changes nothing
                self._formation = formation
                self._fail(error, formation)
            raise
        self._formation = formation
        self._select()
        return position

    def init(self, formation: Any, po_initial: Any = None) -> np.ndarray:
        """Starts from an absolute formation; returns the selected object position (absolute).

        `po_initial` (x, y absolute, z above the floor) picks the branch; by default the floor
        under the team's centroid.
        """
        formation32 = arrays.planar_points("formation", formation)
        start = (floor_under_centroid(formation32) if po_initial is None
                 else arrays.spatial_point("po_initial", po_initial))
        return self._run(formation32, lambda: self._native.init(formation32, start))

    def get_new_stable_solution(self, formation: Any) -> np.ndarray:
        """Takes the next absolute formation; returns the object position nearest the last."""
        formation32 = arrays.planar_points("formation", formation)
        return self._run(formation32, lambda: self._native.get_new_stable_solution(formation32))

    def _absolute_formation(self) -> np.ndarray | None:
        return None if self._formation is None else self._formation.copy()

    def _absolute_position(self) -> np.ndarray | None:
        return self._native.absolute_object_position

    @property
    def absolute_formation(self) -> np.ndarray | None:
        """The latest formation handed over, (n, 2), absolute; None before the first."""
        return self._absolute_formation()

    @property
    def absolute_object_position(self) -> np.ndarray | None:
        """The selected object position (x, y absolute, z above the floor), if any."""
        return self._absolute_position()

    def __repr__(self) -> str:
        position = self._absolute_position()
        where = "not started" if position is None else f"object at {_position(position)} absolute"
        return f"ManualSimulation({self.robot_count} robots, {where})"
