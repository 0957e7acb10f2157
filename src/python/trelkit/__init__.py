"""trelkit: where an object comes to rest when a team of robots carries it on a flexible sheet.

The classes live in the native extension module ``_trelkit``; this package re-exports them
under the name they report as their module.
"""

from _trelkit import (
    DimensionMismatchError,
    FkSolution,
    FkSolutions,
    InfeasibleFormationError,
    NoSolutionError,
    NoStableSolutionError,
    TrelError,
    TrelFk,
    TrelManualSimulation,
    TrelSimulation,
    __version__,
)

__all__ = [
    "__version__",
    "TrelError",
    "DimensionMismatchError",
    "InfeasibleFormationError",
    "NoSolutionError",
    "NoStableSolutionError",
    "FkSolutions",
    "FkSolution",
    "TrelFk",
    "TrelSimulation",
    "TrelManualSimulation",
]
