"""`trelkit.solve`: the branches of one formation, from array-like input, as result objects."""

from __future__ import annotations

from typing import Any

import numpy as np

from _trelkit import FkSolutions, TrelError, TrelFk

from . import arrays
from .explain import annotate, memory_explained
from .results import Branch, Equilibria


def floor_under_centroid(formation: np.ndarray) -> np.ndarray:
    """The default reference: the point on the floor under the team's centroid."""
    centre = formation.mean(axis=0, dtype=np.float32)
    return np.array([centre[0], centre[1], 0.0], dtype=np.float32)


def equilibria_of(cache: FkSolutions, *, hold_height: float, sheet: np.ndarray,
                  formation: np.ndarray, reference: np.ndarray, origin: np.ndarray | None = None,
                  weight: float | None = None, selected: int | None = -1) -> Equilibria:
    """The native cache as result objects; `origin` moves local positions to absolute ones.

    `formation` and `reference` are absolute. `selected` is the index the caller already
    selected (None for no selection); by default the native rule selects against `reference`.
    """
    branches = tuple(
        Branch.from_native(s, i, hold_height=hold_height, formation=formation, origin=origin,
                           weight=weight)
        for i, s in enumerate(cache.solutions)
    )
    if selected == -1:
        local_reference = reference
        if origin is not None:
            local_reference = np.array(
                [reference[0] - origin[0], reference[1] - origin[1], reference[2]], np.float32)
        selected = cache.closest_stable_to(local_reference)
    return Equilibria(hold_height, sheet, formation, reference, branches, selected, weight)


def solve(hold_height: Any, sheet: Any, formation: Any, *, reference: Any = None,
          weight: float | None = None) -> Equilibria:
    """Every equilibrium branch of the object for one formation.

    Arguments may be anything array-like: `sheet` (n, 2) in the sheet's frame, `formation`
    (n, 2) in the caller's coordinates, `reference` (x, y, z) in the same coordinates (default:
    the floor under the team's centroid) picks `selected`. With `weight`, every branch carries
    the tension of its taut cables for an object of that weight.

    Raises ValueError naming the argument for a holding height that is not a positive finite
    number, a coordinate that is not finite, a masked entry or a negative weight; and the
    native module's errors (InfeasibleFormationError, NoSolutionError,
    NoStableSolutionError, DimensionMismatchError) with a note that says why; the error's
    `equilibria` holds what there is to show (the team, and the unstable branches when none
    is stable), so that `error.equilibria.plot()` draws the failed formation.
    """
    found, error = solve_or_fail(hold_height, sheet, formation, reference=reference,
                                 weight=weight)
    if error is not None:
        error.equilibria = found  # type: ignore[attr-defined]
        raise error
    return found


def solve_or_fail(hold_height: Any, sheet: Any, formation: Any, *, reference: Any = None,
                  weight: float | None = None) -> tuple[Equilibria, TrelError | None]:
    """As `solve`, but an engine failure comes back beside the branches the engine still
    holds (the unstable ones when no branch is stable, else none), with nothing selected,
    so that a failed formation can still be listed and drawn."""
    height = arrays.holding_height(hold_height)
    sheet32 = arrays.planar_points("sheet", sheet)
    formation32 = arrays.planar_points("formation", formation)
    ref32 = (floor_under_centroid(formation32) if reference is None
             else arrays.spatial_point("reference", reference))
    weight = arrays.weight(weight)
    engine = TrelFk(height, sheet32)
    error: TrelError | None = None
    try:
        with memory_explained(len(sheet32)):
            cache = engine.update_stable_solutions(formation32)
    except TrelError as failure:
        error = annotate(failure, sheet32, formation32, height)
        cache = engine.solutions
    found = equilibria_of(cache, hold_height=engine.hold_height, sheet=sheet32,
                          formation=formation32, reference=ref32, weight=weight,
                          selected=None if error else -1)
    return found, error
