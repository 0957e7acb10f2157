"""Type stubs for trelkit (the classes of the native module ``_trelkit``).

Arrays are NumPy ``float32`` arrays (``uint64`` for cable indices). Every array argument is
copied in during the call; every array result is a new array owning a copy.
"""

from typing import Final, final

import numpy as np
import numpy.typing as npt

__version__: Final[str]

Float32Array = npt.NDArray[np.float32]
UInt64Array = npt.NDArray[np.uint64]

class TrelError(Exception):
    """Base of the errors reported by the engine and the simulations."""

class DimensionMismatchError(TrelError):
    """A count (sheet vertices, formation points, velocities) does not fit."""

class InfeasibleFormationError(TrelError):
    """Two robots stand farther apart than the sheet vertices that they hold."""

class NoSolutionError(TrelError):
    """No set of taut cables yields an equilibrium branch."""

class NoStableSolutionError(TrelError):
    """Equilibrium branches exist, but none is locally stable."""

@final
class FkSolution:
    """One equilibrium branch of the carried object (an immutable copy)."""

    @property
    def stable(self) -> bool:
        """Whether the candidate is locally stable."""
    @property
    def po(self) -> Float32Array:
        """Object position `Po` as a `float32` array with shape `(3,)`."""
    @property
    def vo(self) -> Float32Array:
        """Virtual object point `Vo` as a `float32` array with shape `(2,)`."""
    @property
    def taut_cables(self) -> UInt64Array:
        """Taut cable indices for this candidate."""
    @property
    def lambda_values(self) -> Float32Array:
        """Lagrange multiplier coefficients matching `taut_cables`."""

@final
class FkSolutions:
    """An ordered solution cache (an immutable copy); `len()` gives its entry count."""

    def __init__(self) -> None:
        """An empty cache."""
    @property
    def solutions(self) -> list[FkSolution]:
        """Ordered candidate solutions from the most recent FK update."""
    def stable(self) -> list[FkSolution]:
        """Return locally stable candidate solutions."""
    def is_empty(self) -> bool:
        """Return `True` when no candidates are stored."""
    def stable_count(self) -> int:
        """Count locally stable candidate solutions."""
    def all_count(self) -> int:
        """Count all candidate solutions, stable and unstable."""
    def closest_stable_to(self, reference: Float32Array) -> int | None:
        """Return the index of the stable branch closest to `reference`, or `None`."""
    def __len__(self) -> int:
        """The number of entries, as `all_count()`."""

@final
class TrelFk:
    """The forward-kinematics engine: a sheet of n vertices held by n robots at one height."""

    def __init__(self, hold_height: float, sheet: Float32Array) -> None:
        """Create an engine for an `(n, 2)` sheet outline (n >= 3)."""
    def update_stable_solutions(self, formation: Float32Array) -> FkSolutions:
        """Solve and store forward-kinematics branches for `formation`."""
    @property
    def robot_count(self) -> int:
        """Fixed number of robots solved by this engine."""
    @property
    def hold_height(self) -> float:
        """Fixed robot holding height used to recover the object Z coordinate."""
    @property
    def sheet(self) -> Float32Array:
        """Fixed sheet geometry as a `float32` array with shape `(n, 2)`."""
    @property
    def current_formation(self) -> Float32Array | None:
        """Most recent formation passed to `update_stable_solutions`, if any."""
    @property
    def solutions(self) -> FkSolutions:
        """Most recent solution cache."""

@final
class TrelSimulation:
    """A team moved by per-robot velocities in fixed time steps, following the nearest stable branch."""

    def __init__(
        self,
        hold_height: float,
        sheet: Float32Array,
        initial_formation: Float32Array,
        po_initial: Float32Array | None = None,
        dt: float = 0.033333335,
    ) -> None:
        """Solve the initial formation and select the stable branch nearest `po_initial`."""
    def set_velocity(self, velocity: Float32Array) -> None:
        """Set one XY velocity vector per robot from a `(n, 2)` `float32` array."""
    def step(self) -> None:
        """Advance the simulation by one fixed time step."""
    def absolute_formation(self) -> Float32Array:
        """Current robot formation in absolute coordinates."""
    def absolute_object_position(self) -> Float32Array:
        """Selected object position in absolute coordinates."""
    @property
    def fk_engine(self) -> TrelFk:
        """Snapshot of the underlying FK engine and its latest solution cache."""
    @property
    def global_position(self) -> Float32Array:
        """Local-frame origin in absolute coordinates."""
    @property
    def formation(self) -> Float32Array:
        """Current robot formation in the local frame."""
    @property
    def object_position(self) -> Float32Array:
        """Selected object position in the local frame."""
    @property
    def taut_cables(self) -> UInt64Array:
        """Taut cable indices for the currently selected branch."""
    @property
    def solution_index(self) -> int | None:
        """Index of the selected branch in the FK solution cache."""
    @property
    def dt(self) -> float:
        """Fixed integration time step."""
    @property
    def velocity(self) -> Float32Array:
        """Current per-robot velocity array."""
    def solutions(self) -> FkSolutions:
        """Cached FK solutions from the underlying solver."""

@final
class TrelManualSimulation:
    """A team whose absolute formations are handed over one at a time."""

    def __init__(self, hold_height: float, sheet: Float32Array) -> None:
        """Create a simulation that is not yet initialized."""
    def init(self, formation: Float32Array, po_initial: Float32Array | None = None) -> Float32Array:
        """Initialize with the first absolute formation and reference object position."""
    def get_new_stable_solution(self, formation: Float32Array) -> Float32Array:
        """Update from a new formation and return the closest stable object position."""
    @property
    def fk_engine(self) -> TrelFk:
        """Snapshot of the underlying FK engine and its latest solution cache."""
    @property
    def global_position(self) -> Float32Array:
        """Current local-frame origin in absolute coordinates."""
    @property
    def formation(self) -> Float32Array | None:
        """Current robot formation in the centroid-relative local frame, if initialized."""
    @property
    def object_position(self) -> Float32Array | None:
        """Selected object position in the local frame, if initialized."""
    @property
    def absolute_object_position(self) -> Float32Array | None:
        """Selected object position in absolute coordinates, if initialized."""
    @property
    def taut_cables(self) -> UInt64Array:
        """Taut cable indices for the currently selected branch."""
    @property
    def solution_index(self) -> int | None:
        """Index of the selected branch in the FK solution cache."""
    def solutions(self) -> FkSolutions:
        """Cached FK solutions from the underlying solver."""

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
