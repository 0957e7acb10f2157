"""trelkit: where an object comes to rest when a team of robots carries it on a flexible sheet.

The classes live in the native extension module ``_trelkit``; this package re-exports them
under the name they report as their module. Beside them it offers a layer for people: `solve`,
`solve_many`, `Simulation` and `ManualSimulation` take anything array-like and return result
objects in the caller's own coordinates, with cable tensions and the margin to infeasibility.
`Planner` answers the inverse question: where the robots must stand to put the object at a
chosen place, how they move to carry it along a path, and which places a team reaches.
`TrackingController` closes the loop: it steers a team so that the object follows a trajectory.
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

from . import frontends
from .batch import solve_many
from .equilibrium import solve
from .physics import FeasibilityMargin, feasibility_margin
from .paths import PathLimitError, PathLimits
from .planning import PathPlan, Placement, Planner, UnreachableTargetError, Workspace
from .results import Branch, Equilibria
from .running import Run
from .scenario import Scenario
from .simulations import ManualSimulation, Simulation
from .sweep import Status, Sweep, SweepRow
from .tracking import TrackingController, TrackingError, TrackingResult

frontends.install()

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
    "solve",
    "solve_many",
    "feasibility_margin",
    "Branch",
    "Equilibria",
    "Sweep",
    "SweepRow",
    "Status",
    "FeasibilityMargin",
    "Simulation",
    "ManualSimulation",
    "Scenario",
    "Run",
    "Planner",
    "Placement",
    "PathPlan",
    "Workspace",
    "UnreachableTargetError",
    "PathLimitError",
    "PathLimits",
    "TrackingController",
    "TrackingResult",
    "TrackingError",
]
