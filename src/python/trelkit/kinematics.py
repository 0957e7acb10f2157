"""How a branch's object moves when the robots move: derivatives in double precision.

`differentiate` re-solves one branch in double precision and returns the Jacobians of its
object position `po` (3 x 2n), virtual object point `vo` (2 x 2n) and multipliers (k x 2n)
with respect to the robot positions; column 2i + a belongs to coordinate a (0 = x, 1 = y) of
robot i. The work is done by the installed C++ header <trelkit/kinematics.hpp> through the
extension module `trelkit._kinematics`; this module checks arguments and wraps the results.

Derivatives do not depend on where the formation's origin is: a branch of a caller's absolute
formation and the same branch in a simulation's local frame have the same Jacobians.
Where a branch has no derivative (dependent taut rows, a continuum, the object at the holding
height, a tie, a multiplier at the stability threshold, or a branch of another formation)
`differentiate` raises `NoDerivativeError` whose `reason` names the case.
"""

from __future__ import annotations

from dataclasses import dataclass, field
from typing import Any

import numpy as np

from . import _kinematics, arrays
from .results import Branch, Equilibria

REASONS = ("dependent_taut_rows", "continuum", "at_holding_height", "tie",
           "multiplier_at_threshold", "not_a_branch")
END_KINDS = ("multiplier_threshold", "slack_cable_taut", "support_polygon_edge",
             "holding_height", "full_stretch", "dependent_taut_rows")


class NoDerivativeError(ValueError):
    """A branch without a derivative; `reason` is one of `REASONS`, the message says why."""

    def __init__(self, reason: str, why: str) -> None:
        super().__init__(why)
        self.reason = reason


@dataclass(frozen=True)
class RobotVelocities:
    """Least-norm robot velocities for a requested object velocity.

    `rows` conditions were asked (3 for the object, 2 more for a given centroid velocity, 1
    for a given turning rate) and `rank` of them are independent. At rank loss the velocities
    are the least-norm least-squares answer: `relative_residual` says how far it misses and
    `exact` whether it still meets every condition (to 1e-9).
    """

    velocities: np.ndarray  # (n, 2) float64
    rows: int
    rank: int
    relative_residual: float
    exact: bool


@dataclass(frozen=True)
class Margin:
    """How far one limiting quantity of a branch is from its limit, and how fast it moves.

    `kind` is one of `END_KINDS`: a multiplier (cable `first`; value lambda + 1e-8, negative on
    an unstable branch), a slack cable (`first`; the cable's length minus the distance it
    spans), the support polygon (its edge between robots `first` and `second` nearest to the
    object; the signed distance, inside positive), the holding height (the depth), a robot
    pair (`first`, `second`; their vertices' distance minus theirs), the taut rows'
    independence. Lengths are in the formation's units.
    """

    kind: str
    first: int
    second: int
    value: float
    rate: float


@dataclass(frozen=True)
class BranchForecast:
    """A branch's margins now and, when it ends within the horizon, when and why."""

    margins: tuple[Margin, ...]
    end_time: float | None
    end: Margin | None


def _frozen(values: Any) -> np.ndarray:
    array = np.array(values, dtype=np.float64)
    array.setflags(write=False)
    return array


@dataclass(frozen=True, eq=False)
class BranchDerivatives:
    """One branch refined to double precision, with its Jacobians (all float64)."""

    taut_cables: tuple[int, ...]
    formation: np.ndarray  # (n, 2), the positions differentiated at
    po: np.ndarray  # (3,)
    vo: np.ndarray  # (2,)
    multipliers: np.ndarray  # (k,)
    po_jacobian: np.ndarray  # (3, 2n)
    vo_jacobian: np.ndarray  # (2, 2n)
    multiplier_jacobian: np.ndarray  # (k, 2n)
    hold_height: float = 0.0
    sheet: np.ndarray | None = None  # (n, 2) float32, sheet frame
    _branch: tuple[Any, ...] = field(default=(), repr=False)  # the float inputs

    @property
    def robot_count(self) -> int:
        return len(self.formation)

    def _flat(self, robot_velocities: Any) -> np.ndarray:
        u = np.asarray(robot_velocities, dtype=np.float64)
        if u.shape != (self.robot_count, 2):
            raise ValueError(f"robot_velocities must have shape ({self.robot_count}, 2), "
                             f"not {u.shape}")
        return u.reshape(-1)

    def object_velocity(self, robot_velocities: Any) -> np.ndarray:
        """The object's velocity (x, y, z) for one (vx, vy) per robot."""
        return self.po_jacobian @ self._flat(robot_velocities)

    def vo_velocity(self, robot_velocities: Any) -> np.ndarray:
        """The virtual object point's velocity (sheet frame) for one (vx, vy) per robot."""
        return self.vo_jacobian @ self._flat(robot_velocities)

    def multiplier_rates(self, robot_velocities: Any) -> np.ndarray:
        """The multipliers' rates, in `taut_cables` order."""
        return self.multiplier_jacobian @ self._flat(robot_velocities)

    def robot_velocities(self, object_velocity: Any, *, centroid_velocity: Any = None,
                         turning_rate: float | None = None) -> RobotVelocities:
        """The least-norm robot velocities that give `object_velocity` (x, y, z).

        `centroid_velocity` (vx, vy) and `turning_rate` (the team's rigid-fit angular velocity,
        counter-clockwise) are kept as given, or left free when None.
        """
        want = np.asarray(object_velocity, dtype=np.float64)
        if want.shape != (3,):
            raise ValueError(f"object_velocity must have 3 entries, not shape {want.shape}")
        centre = None
        if centroid_velocity is not None:
            c = np.asarray(centroid_velocity, dtype=np.float64)
            if c.shape != (2,):
                raise ValueError(f"centroid_velocity must have 2 entries, not shape {c.shape}")
            centre = (float(c[0]), float(c[1]))
        turn = None if turning_rate is None else float(turning_rate)
        velocities, rows, rank, residual, exact = _kinematics.least_norm_velocities(
            self.po_jacobian, self.formation, (float(want[0]), float(want[1]), float(want[2])),
            centre, turn)
        velocities.setflags(write=False)
        return RobotVelocities(velocities, rows, rank, residual, bool(exact))


    def forecast(self, robot_velocities: Any, horizon: float) -> BranchForecast:
        """The margins now with their rates, and the first time within `horizon` at which
        one reaches its limit when every robot keeps its velocity (r + v t).

        The branch is followed in double precision along the motion (not extrapolated).
        """
        u = np.ascontiguousarray(self._flat(robot_velocities).reshape(-1, 2))
        span = arrays.real_number("horizon", horizon)
        if not span > 0:
            raise ValueError(f"horizon must be positive; got {span}")
        margins, end_time, end = _kinematics.forecast(*self._branch, u, span)
        return BranchForecast(tuple(Margin(*m) for m in margins), end_time,
                              None if end is None else Margin(*end))


def differentiate(hold_height: Any, sheet: Any, formation: Any, branch: Branch | Any, *,
                  po: Any = None, vo: Any = None) -> BranchDerivatives:
    """The derivatives of one branch of `formation`.

    `branch` is a `Branch` (of `solve`, a simulation's `selected`, ...) or a sequence of taut
    cables together with `po` and `vo`. All positions in one frame (any origin). Raises
    `NoDerivativeError` where the branch has none.
    """
    height = arrays.holding_height(hold_height)
    sheet32 = arrays.planar_points("sheet", sheet)
    formation32 = arrays.planar_points("formation", formation)
    if isinstance(branch, Branch):
        taut = branch.taut_cables
        po = branch.po if po is None else po
        vo = branch.vo if vo is None else vo
    else:
        taut = tuple(int(c) for c in branch)
        if po is None or vo is None:
            raise TypeError("differentiate needs po and vo with a list of taut cables")
    po32 = arrays.spatial_point("po", po)
    vo32 = np.ascontiguousarray(np.asarray(vo, dtype=np.float32).reshape(-1))
    if vo32.shape != (2,):
        raise ValueError(f"vo must have 2 entries, not shape {vo32.shape}")
    result = _kinematics.differentiate(height, sheet32, formation32,
                                       np.asarray(taut, dtype=np.int64), po32, vo32)
    if len(result) == 2:
        raise NoDerivativeError(*result)
    po64, vo64, lam, jpo, jvo, jlam = result
    taut64 = np.asarray(taut, dtype=np.int64)
    return BranchDerivatives(tuple(int(c) for c in taut), _frozen(formation32), _frozen(po64),
                             _frozen(vo64), _frozen(lam), _frozen(jpo), _frozen(jvo),
                             _frozen(jlam), height, sheet32,
                             (height, sheet32, formation32, taut64, po32, vo32))


def derivatives_of(equilibria: Equilibria, branch: Branch | None = None) -> BranchDerivatives:
    """The derivatives of a branch of `solve`'s result (by default its selected branch)."""
    chosen = equilibria.selected if branch is None else branch
    if chosen is None:
        raise ValueError("no branch is selected: pass one")
    return differentiate(equilibria.hold_height, equilibria.sheet, equilibria.formation, chosen)
