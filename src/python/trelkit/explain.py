"""Notes that say why the engine refused a formation, added to its own exception.

The exception keeps the module's type and message; the note names the robots or what was
tried, so that `except InfeasibleFormationError` and the message text go on working.
"""

from __future__ import annotations

from contextlib import contextmanager
from typing import Iterator

import numpy as np

from _trelkit import InfeasibleFormationError, NoSolutionError, NoStableSolutionError, TrelError

from .physics import candidate_set_count, feasibility_margin


def _hints(sheet: np.ndarray, formation: np.ndarray, hold_height: float) -> list[str]:
    hints = []
    if not (np.isfinite(formation).all() and np.isfinite(sheet).all()):
        hints.append("a coordinate is not a finite number")
    elif not np.float32(hold_height) > 0:
        hints.append("the holding height is not above the floor")
    else:
        centred = formation.astype(np.float64) - formation.mean(axis=0, dtype=np.float64)
        if np.linalg.matrix_rank(centred, tol=1e-9 * max(np.abs(centred).max(), 1e-30)) < 2:
            hints.append("the robots stand on one line or at one point")
    return hints


def note_for(error: TrelError, sheet: np.ndarray, formation: np.ndarray,
             hold_height: float) -> str | None:
    """The note for an engine error on this problem, or None for errors that need none."""
    n = len(sheet)
    if isinstance(error, InfeasibleFormationError):
        return feasibility_margin(sheet, formation).describe()
    if isinstance(error, NoSolutionError):
        note = (f"tried all {candidate_set_count(n)} sets of 3, 4 or 5 taut cables of the {n} "
                "robots: in none does the object hang below the holding height, inside the "
                "polygon of its taut cables' robots, with every other cable slack")
        hints = _hints(sheet, formation, hold_height)
        return note + (f" ({'; '.join(hints)})" if hints else "")
    if isinstance(error, NoStableSolutionError):
        return ("every branch found has a negative multiplier (a cable that would have to "
                "push); the unstable branches stay readable in the engine's solutions")
    return None


def too_large(robot_count: int) -> str:
    """Why an update of this many robots found no memory: its pair table grows as n^2."""
    gib = robot_count * robot_count * 20 / 2**30
    return (f"a team of {robot_count} robots is too large: the update's working tables (a pair "
            f"table of {robot_count}^2 entries, {gib:.3g} GiB) cannot be allocated")


@contextmanager
def memory_explained(robot_count: int) -> Iterator[None]:
    """Gives the module's bare MemoryError of an update a message naming the team's size."""
    try:
        yield
    except MemoryError as error:
        if str(error):
            raise
        raise MemoryError(too_large(robot_count)) from None


def annotate(error: TrelError, sheet: np.ndarray, formation: np.ndarray,
             hold_height: float) -> TrelError:
    """Adds the note to `error` (once) and returns it.

    An InfeasibleFormationError also carries the pair as `error.margin` (a FeasibilityMargin),
    for frontends that do not show notes.
    """
    if isinstance(error, InfeasibleFormationError):
        error.margin = feasibility_margin(sheet, formation)  # type: ignore[attr-defined]
    note = note_for(error, sheet, formation, hold_height)
    if note is not None and note not in getattr(error, "__notes__", ()):
        error.add_note(note)
    return error


def one_line(error: BaseException) -> str:
    """The message followed by its notes, for a command line's single error line."""
    return "; ".join([str(error), *getattr(error, "__notes__", ())])
