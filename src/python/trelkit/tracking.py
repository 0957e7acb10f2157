"""Closed-loop carrying: a controller that steers a team so that the object follows a trajectory.

`TrackingController` runs the tracking controller of the installed C++ header
<trelkit/tracking.hpp> (through the extension module `trelkit._tracking`) on the fixed-step
simulation. At every control step it differentiates the selected branch, asks for the object
velocity ``desired velocity + gain * (desired position - object)``, keeps the team frame (the
centroid travels with the object, the heading stays, as the planner defines them), maps that
through a damped pseudo-inverse of the object-from-robots Jacobian while holding every robot
pair within its limits, and steps the simulation by ``dt``.

A trajectory is the object's absolute x and y and its depth below the holding height, with
their rates. `track` takes it sampled (``positions`` and ``velocities`` of shape (m + 1, 3) at
the controller's time and every ``dt`` after); `follow` samples a callable
``trajectory(t) -> ((x, y, depth), (vx, vy, depth_rate))`` at those times. Either returns a
`TrackingResult` of m steps.
"""

from __future__ import annotations

from dataclasses import dataclass
from typing import Any, Callable

import numpy as np

from . import _tracking, arrays

__all__ = ["TrackingController", "TrackingError", "TrackingResult"]


@dataclass(frozen=True, eq=False)
class TrackingResult:
    """The steps of one run, one row each, reported at the end of the step.

    ``times`` (m,) the controller's time after each step; ``object`` and ``desired`` (m, 3)
    absolute x, y and z (above the floor, ``hold_height - depth`` for the desired one);
    ``errors`` (m,) their distance; ``robots`` and ``velocities`` (m, n, 2) float32, the team
    (absolute) and the velocities commanded for the step; ``branches`` the taut cables of the
    branch the simulation selected; ``held_pairs`` (m,) how many robot pairs the step held on a
    limit; ``derivatives_reused`` (m,) where the branch had no derivative and the last one
    served; ``extent`` the sheet's (the larger side of its bounding box).
    """

    times: np.ndarray
    object: np.ndarray
    desired: np.ndarray
    errors: np.ndarray
    robots: np.ndarray
    velocities: np.ndarray
    branches: tuple[tuple[int, ...], ...]
    held_pairs: np.ndarray
    derivatives_reused: np.ndarray
    extent: float

    def __len__(self) -> int:
        return len(self.times)

    @property
    def largest_error(self) -> float:
        """The largest tracking error (0 for no steps), in the caller's unit."""
        return float(self.errors.max()) if len(self.errors) else 0.0

    @property
    def branch_changes(self) -> int:
        """How many steps ended on another taut set than the step before."""
        return sum(1 for a, b in zip(self.branches, self.branches[1:]) if a != b)

    def __repr__(self) -> str:
        if not len(self):
            return "TrackingResult(0 steps)"
        worst = int(np.argmax(self.errors))
        return (f"TrackingResult({len(self)} steps to t={self.times[-1]:.6g}, "
                f"{self.robots.shape[1]} robots, largest error {self.errors[worst]:.3g} "
                f"({self.errors[worst] / self.extent:.3g} of the extent) at "
                f"t={self.times[worst]:.6g})")


class TrackingError(RuntimeError):
    """A run that stopped at a step the controller or the simulation could not take.

    ``result`` holds the steps taken before it; the controller stands after the last of them.
    """

    def __init__(self, message: str, result: TrackingResult) -> None:
        super().__init__(message)
        self.result = result


def _samples(name: str, value: Any) -> np.ndarray:
    array = np.asarray(value, dtype=np.float64)
    if array.ndim != 2 or array.shape[1] != 3 or len(array) < 1:
        raise ValueError(f"{name} must have shape (m + 1, 3) with m >= 0; got {array.shape}")
    if not np.isfinite(array).all():
        raise ValueError(f"{name} must be finite")
    return np.ascontiguousarray(array)


class TrackingController:
    """Steers a team holding `sheet` at `hold_height` from `formation` (absolute), every `dt`.

    ``gain`` (per unit of time, 0 to 1 / dt) is the error feedback; ``damping`` bounds how much
    any direction of the Jacobian amplifies (1 / damping); ``min_spacing`` and ``max_stretch``
    are the pair limits (as for `Planner`); ``keep_team_frame`` keeps the centroid moving with
    the object and the heading fixed; ``po_initial`` (absolute) picks the starting branch, by
    default the floor under the team's centroid. Bad values raise ValueError.
    """

    def __init__(self, hold_height: Any, sheet: Any, formation: Any, dt: Any = 1e-3, *,
                 gain: float = 50.0, damping: float = 0.05, min_spacing: float = 0.0,
                 max_stretch: float = 0.999, keep_team_frame: bool = True,
                 po_initial: Any = None) -> None:
        self.hold_height = arrays.holding_height(hold_height)
        self.sheet = arrays.planar_points("sheet", sheet)
        start = arrays.planar_points("formation", formation, len(self.sheet))
        self.dt = float(np.float32(arrays.positive_number("dt", dt)))
        reference = (None if po_initial is None
                     else arrays.spatial_point("po_initial", po_initial))
        self.gain = arrays.real_number("gain", gain)
        self.damping = arrays.real_number("damping", damping)
        self.min_spacing = arrays.real_number("min_spacing", min_spacing)
        self.max_stretch = arrays.real_number("max_stretch", max_stretch)
        self.keep_team_frame = bool(keep_team_frame)
        self._native = _tracking.new(self.hold_height, self.sheet, start, self.dt, self.gain,
                                     self.damping, self.min_spacing, self.max_stretch,
                                     self.keep_team_frame, reference)

    def __repr__(self) -> str:
        return (f"TrackingController({self.robot_count} robots, dt={self.dt:g}, "
                f"gain={self.gain:g}, t={self.time:.6g})")

    @property
    def robot_count(self) -> int:
        return len(self.sheet)

    @property
    def time(self) -> float:
        """Steps taken times dt."""
        return float(_tracking.state(self._native)[0])

    @property
    def object_position(self) -> np.ndarray:
        """The object now, absolute (x, y, z), float64."""
        return _tracking.state(self._native)[1]

    @property
    def formation(self) -> np.ndarray:
        """The team now, absolute, (n, 2) float32."""
        return _tracking.state(self._native)[2]

    @property
    def branch(self) -> tuple[int, ...]:
        """The taut cables of the branch the simulation holds the object on."""
        return tuple(_tracking.state(self._native)[3])

    @property
    def extent(self) -> float:
        """The larger side of the sheet's bounding box."""
        return float(_tracking.state(self._native)[4])

    def sample_times(self, steps: int) -> np.ndarray:
        """The times of the steps + 1 samples that `track` takes next, as the controller
        computes them (step count times dt, in float64)."""
        count = int(steps)
        if count < 0:
            raise ValueError(f"steps must be 0 or more; got {steps}")
        taken = _tracking.state(self._native)[5]
        return np.arange(taken, taken + count + 1, dtype=np.float64) * self.dt

    def track(self, positions: Any, velocities: Any) -> TrackingResult:
        """m = len(positions) - 1 control steps along the samples (x, y, depth) and their
        rates, the first at the controller's time, then every dt. Raises TrackingError (with
        the steps taken) when a step cannot be taken."""
        p = _samples("positions", positions)
        v = _samples("velocities", velocities)
        if len(p) != len(v):
            raise ValueError(f"positions and velocities differ in length: {len(p)} and {len(v)}")
        (times, obj, desired, errors, robots, commanded, branches, held, reused,
         failure) = _tracking.track(self._native, p, v)
        done = len(branches)
        result = TrackingResult(times[:done], obj[:done], desired[:done], errors[:done],
                                robots[:done], commanded[:done], tuple(branches),
                                held[:done], reused[:done], self.extent)
        for array in (result.times, result.object, result.desired, result.errors,
                      result.robots, result.velocities, result.held_pairs,
                      result.derivatives_reused):
            array.setflags(write=False)
        if failure is not None:
            raise TrackingError(f"tracking stopped after {done} steps: {failure}", result)
        return result

    def follow(self, trajectory: Callable[[float], tuple[Any, Any]], steps: int) -> TrackingResult:
        """`steps` control steps along ``trajectory(t) -> ((x, y, depth), (vx, vy, rate))``,
        sampled at `sample_times`."""
        times = self.sample_times(steps)
        positions = np.empty((len(times), 3))
        velocities = np.empty((len(times), 3))
        for k, t in enumerate(times):
            position, velocity = trajectory(float(t))
            positions[k] = position
            velocities[k] = velocity
        return self.track(positions, velocities)
