"""Physical readings of a branch: cable tensions, the object's depth, the margin to infeasibility.

All of it is computed in double precision from the library's float32 results, in the units of
the caller's input (formation, sheet and holding height share one length unit).

Tensions. The multipliers of a branch weight the gradients of the taut cables' reach: with
robot m at r_m and the object at p, sum(lambda_m * (p - r_m)) = 0 and sum(lambda_m) = 1. The
object hangs at depth d below the holding points, each taut cable of length L_m pulling along
(r_m - p, d) / L_m. Tensions T_m = W * lambda_m * L_m / d therefore cancel horizontally and
carry the weight W vertically: sum(T_m * d / L_m) = W * sum(lambda_m) = W. A negative
multiplier is a cable that would have to push, which is why such a branch is not stable.
"""

from __future__ import annotations

from dataclasses import dataclass
from math import comb

import numpy as np


def depth(hold_height: float, po: np.ndarray) -> float:
    """How far the object hangs below the holding height (po z on the holding height's scale)."""
    return float(np.float32(hold_height)) - float(po[2])


def cable_lengths(
    formation: np.ndarray, hold_height: float, po: np.ndarray, cables: np.ndarray
) -> np.ndarray:
    """The spatial distance from each given robot's holding point to the object."""
    grips = np.asarray(formation, np.float64)[np.asarray(cables, np.intp)]
    horizontal = grips - np.asarray(po[:2], np.float64)
    vertical = float(np.float32(hold_height)) - float(po[2])
    return np.sqrt((horizontal**2).sum(axis=1) + vertical**2)


def tensions(
    weight: float, multipliers: np.ndarray, lengths: np.ndarray, hanging_depth: float
) -> np.ndarray:
    """The pull of each taut cable on an object of weight `weight` (same units as `weight`).

    An object level with the holding points (depth 0) needs infinite tension; the result is
    then infinite (or not a number for a zero multiplier).
    """
    lam = np.asarray(multipliers, np.float64)
    with np.errstate(divide="ignore", invalid="ignore"):
        return float(weight) * lam * np.asarray(lengths, np.float64) / hanging_depth


@dataclass(frozen=True)
class FeasibilityMargin:
    """The robot pair closest to stretching the sheet, in the caller's length unit.

    `margin` = `sheet_distance` - `robot_distance`: how much farther apart the two robots may
    move; negative when they already stand too far apart (the formation is infeasible).
    """

    robots: tuple[int, int]
    robot_distance: float
    sheet_distance: float

    @property
    def margin(self) -> float:
        return self.sheet_distance - self.robot_distance

    @property
    def stretch(self) -> float:
        """robot_distance / sheet_distance: 1 is fully stretched."""
        if self.sheet_distance == 0.0:
            return float("inf") if self.robot_distance > 0.0 else 1.0
        return self.robot_distance / self.sheet_distance

    def to_dict(self) -> dict[str, object]:
        return {"robots": list(self.robots), "robot_distance": self.robot_distance,
                "sheet_distance": self.sheet_distance, "margin": self.margin}

    def describe(self) -> str:
        i, j = self.robots
        apart = f"robots {i} and {j} stand {self.robot_distance:.6g} apart"
        held = f"the sheet vertices they hold are {self.sheet_distance:.6g} apart"
        if self.margin < 0:
            return f"{apart}, but {held}: overstretched by {-self.margin:.6g}"
        return f"{apart} and {held}: {self.margin:.6g} from overstretching"


def feasibility_margin(sheet: np.ndarray, formation: np.ndarray) -> FeasibilityMargin:
    """The pair (i < j) whose robots are nearest to, or farthest beyond, their vertices' distance.

    Pairs whose distances are not numbers are skipped, as the engine's test passes them; ties go
    to the first pair in (i, j) order.
    """
    f = np.asarray(formation, np.float64)
    s = np.asarray(sheet, np.float64)
    i, j = np.triu_indices(len(f), k=1)
    robot = np.hypot(*(f[i] - f[j]).T)
    vertex = np.hypot(*(s[i] - s[j]).T)
    with np.errstate(invalid="ignore"):
        margin = vertex - robot
    margin[np.isnan(margin)] = np.inf
    k = int(np.argmin(margin))
    return FeasibilityMargin((int(i[k]), int(j[k])), float(robot[k]), float(vertex[k]))


def candidate_set_count(robot_count: int) -> int:
    """How many sets of taut cables an update tries: every set of 3, 4 or 5 cables."""
    return sum(comb(robot_count, k) for k in (3, 4, 5))
