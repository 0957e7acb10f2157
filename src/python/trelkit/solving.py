"""One problem solved by the engine, with the branch chosen for display."""

from __future__ import annotations

from dataclasses import dataclass

import numpy as np

from _trelkit import TrelError, TrelFk

from .equilibrium import equilibria_of, floor_under_centroid
from .explain import annotate
from .physics import FeasibilityMargin, feasibility_margin
from .results import Branch
from .scenario import Problem


@dataclass(frozen=True)
class Solved:
    """The branches of a problem (all of them, in cache order) and the one selected.

    `error` is the engine's error (with a note saying why) when the update failed; the
    branches are then those the engine still holds (the unstable ones when no branch is
    stable, else none). Positions are in the problem's own coordinates (see results.Branch).
    """

    problem: Problem
    branches: list[Branch]
    reference: np.ndarray  # (3,) float32
    selected: int | None
    error: TrelError | None

    @property
    def margin(self) -> FeasibilityMargin:
        return feasibility_margin(self.problem.sheet, self.problem.formation)


def default_reference(formation: np.ndarray) -> np.ndarray:
    """The point on the floor under the team's centroid."""
    return floor_under_centroid(formation)


def solve(problem: Problem) -> Solved:
    engine = TrelFk(problem.hold_height, problem.sheet)
    reference = problem.reference
    if reference is None:
        reference = default_reference(problem.formation)
    error: TrelError | None = None
    try:
        cache = engine.update_stable_solutions(problem.formation)
    except TrelError as failure:
        error = annotate(failure, problem.sheet, problem.formation, engine.hold_height)
        cache = engine.solutions
    found = equilibria_of(cache, hold_height=engine.hold_height, sheet=problem.sheet,
                          formation=problem.formation, reference=reference,
                          weight=problem.weight, selected=None if error else -1)
    return Solved(problem, list(found.branches), reference, found.selected_index, error)
