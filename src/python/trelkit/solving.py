"""One problem solved by the engine, with the branch chosen for display."""

from __future__ import annotations

from dataclasses import dataclass

import numpy as np

from _trelkit import FkSolution, TrelError, TrelFk

from .scenario import Problem


@dataclass(frozen=True)
class Solved:
    """The branches of a problem (all of them, in cache order) and the one selected.

    `error` is the engine's error when the update failed; the branches are then those the
    engine still holds (the unstable ones when no branch is stable, else none).
    """

    problem: Problem
    branches: list[FkSolution]
    reference: np.ndarray  # (3,) float32
    selected: int | None
    error: TrelError | None


def default_reference(formation: np.ndarray) -> np.ndarray:
    """The point on the floor under the team's centroid."""
    centre = formation.mean(axis=0, dtype=np.float32)
    return np.array([centre[0], centre[1], 0.0], dtype=np.float32)


def solve(problem: Problem) -> Solved:
    engine = TrelFk(problem.hold_height, problem.sheet)
    reference = problem.reference
    if reference is None:
        reference = default_reference(problem.formation)
    error: TrelError | None = None
    try:
        cache = engine.update_stable_solutions(problem.formation)
    except TrelError as failure:
        error = failure
        cache = engine.solutions
    selected = cache.closest_stable_to(reference) if error is None else None
    return Solved(problem, cache.solutions, reference, selected, error)
