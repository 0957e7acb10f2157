"""Type stubs for trelkit: the classes of the native module ``_trelkit`` and the package's layer.

Native classes take and return NumPy ``float32`` arrays (``uint64`` for cable indices); the
layer (`solve`, `solve_many`, `Simulation`, `ManualSimulation`, `Planner`) takes anything
array-like.
Every array argument is copied in during the call; every array result is a new array.

Frames. Every position is in one of these, named at each member below:

- absolute: the caller's own coordinates, those of the formation passed in (for the
  simulations, the absolute coordinates their formations are given in);
- sheet frame: the sheet outline's own coordinates (``vo`` always);
- robot-0 frame: ``TrelSimulation``'s local frame, origin at robot 0;
- centroid frame: ``TrelManualSimulation``'s local frame, origin at the team's centroid.

A ``z`` is always the height above the floor, on the holding height's scale. All lengths are
in the caller's one unit (formation, sheet and holding height share it).
"""

import concurrent.futures
import enum
from typing import Any, Callable, Final, Iterator, final, overload

import numpy as np
import numpy.typing as npt

from .simulations import BranchChange

__version__: Final[str]

Float32Array = npt.NDArray[np.float32]
UInt64Array = npt.NDArray[np.uint64]
Float64Array = npt.NDArray[np.float64]

class TrelError(Exception):
    """Base of the errors reported by the engine and the simulations."""

class DimensionMismatchError(TrelError):
    """A count (sheet vertices, formation points, velocities) does not fit."""

class InfeasibleFormationError(TrelError):
    """Two robots stand farther apart than the sheet vertices that they hold."""

    margin: FeasibilityMargin
    """The overstretched pair; set when the layer (`solve`, the simulations) raises it."""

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
        """Object position `Po` as a `float32` array with shape `(3,)`.

        x, y in the frame of the formation that was solved (absolute for `TrelFk`, robot-0 or
        centroid frame for a simulation's cache); z above the floor."""
    @property
    def vo(self) -> Float32Array:
        """Virtual object point `Vo` as a `float32` array with shape `(2,)`, sheet frame."""
    @property
    def taut_cables(self) -> UInt64Array:
        """Taut cable indices for this candidate."""
    @property
    def lambda_values(self) -> Float32Array:
        """Lagrange multiplier coefficients matching `taut_cables` (no unit, summing to 1)."""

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
        """Return the index of the stable branch closest to `reference`, or `None`.

        `reference` is in the frame of the branches' `po`."""
    def __len__(self) -> int:
        """The number of entries, as `all_count()`."""

@final
class TrelFk:
    """The forward-kinematics engine: a sheet of n vertices held by n robots at one height."""

    def __init__(self, hold_height: float, sheet: Float32Array) -> None:
        """Create an engine for an `(n, 2)` sheet outline (n >= 3), sheet frame."""
    def update_stable_solutions(self, formation: Float32Array) -> FkSolutions:
        """Solve and store forward-kinematics branches for `formation` (absolute).

        Ctrl-C on the main thread stops a long update with KeyboardInterrupt, the engine then
        as after NoSolutionError (the new formation, an empty cache); likewise the simulations'
        updates, which then count as failed."""
    @property
    def robot_count(self) -> int:
        """Fixed number of robots solved by this engine."""
    @property
    def hold_height(self) -> float:
        """Fixed robot holding height used to recover the object Z coordinate."""
    @property
    def sheet(self) -> Float32Array:
        """Fixed sheet geometry as a `float32` array with shape `(n, 2)`, sheet frame."""
    @property
    def current_formation(self) -> Float32Array | None:
        """Most recent formation passed to `update_stable_solutions`, if any, in its frame."""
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
        """Solve the initial formation and select the stable branch nearest `po_initial`.

        `initial_formation` and `po_initial` are absolute (default `po_initial`: (0, 0, 0))."""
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
        """Snapshot of the underlying FK engine and its latest solution cache (robot-0 frame)."""
    @property
    def global_position(self) -> Float32Array:
        """Local-frame origin (robot 0) in absolute coordinates."""
    @property
    def formation(self) -> Float32Array:
        """Current robot formation in the local frame (robot-0 frame)."""
    @property
    def object_position(self) -> Float32Array:
        """Selected object position in the local frame (robot-0 frame)."""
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
        """Cached FK solutions from the underlying solver (robot-0 frame)."""

@final
class TrelManualSimulation:
    """A team whose absolute formations are handed over one at a time."""

    def __init__(self, hold_height: float, sheet: Float32Array) -> None:
        """Create a simulation that is not yet initialized."""
    def init(self, formation: Float32Array, po_initial: Float32Array | None = None) -> Float32Array:
        """Initialize with the first absolute formation and reference object position.

        `po_initial` and the result are absolute (default `po_initial`: (0, 0, 0))."""
    def get_new_stable_solution(self, formation: Float32Array) -> Float32Array:
        """Update from a new formation and return the closest stable object position.

        Both absolute."""
    @property
    def fk_engine(self) -> TrelFk:
        """Snapshot of the underlying FK engine and its latest solution cache (centroid frame)."""
    @property
    def global_position(self) -> Float32Array:
        """Current local-frame origin (the team's centroid) in absolute coordinates."""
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
        """Cached FK solutions from the underlying solver (centroid frame)."""

# --- the package's layer ----------------------------------------------------------------------

ArrayLike = Any  # anything numpy.asarray turns into real numbers: lists, tuples, any dtype

class FeasibilityMargin:
    """The robot pair closest to overstretching the sheet, in the caller's length unit."""

    robots: tuple[int, int]
    robot_distance: float
    sheet_distance: float
    @property
    def margin(self) -> float:
        """sheet_distance - robot_distance; negative when the formation is infeasible."""
    @property
    def stretch(self) -> float:
        """robot_distance / sheet_distance; above 1 is infeasible."""
    def describe(self) -> str:
        """One line naming the pair and the margin."""
    def to_dict(self) -> dict[str, Any]:
        """robots, robot_distance, sheet_distance and margin as plain values."""

def feasibility_margin(sheet: ArrayLike, formation: ArrayLike) -> FeasibilityMargin:
    """The pair (i < j) whose robots stand closest to, or farthest beyond, their vertices'
    distance: `sheet` in the sheet frame, `formation` absolute."""

class Branch:
    """One equilibrium branch; immutable, hashable, compared by value."""

    index: int
    stable: bool
    taut_cables: tuple[int, ...]
    multipliers: Float32Array
    po: Float32Array
    """(3,): x, y in `frame` ("absolute" for every layer result), z above the floor."""
    vo: Float32Array
    """(2,): sheet frame."""
    frame: str
    depth: float
    """Distance of the object below the holding height."""
    cable_lengths: Float64Array
    """Length of each taut cable, holding point to object."""
    weight: float | None
    tension: Float64Array | None
    """Each taut cable's pull for `weight`, in its unit (None without a weight)."""
    @classmethod
    def from_native(cls, solution: FkSolution, index: int, *, hold_height: float,
                    formation: ArrayLike, origin: ArrayLike | None = None,
                    weight: float | None = None) -> Branch:
        """A native branch as a `Branch`: `formation` absolute, `origin` the absolute position
        of the native local frame's origin (None when the branch is already absolute)."""
    @property
    def lambda_values(self) -> Float32Array:
        """The multipliers, under the native name."""
    def tensions(self, weight: float) -> Float64Array:
        """Each taut cable's pull on an object of `weight`; they balance it to rounding."""
    def with_weight(self, weight: float | None) -> Branch:
        """The same branch carrying the tensions for another weight."""
    def to_dict(self) -> dict[str, Any]:
        """Plain Python values, ready for JSON."""
    def record(self) -> Any:
        """One record of the structured dtype `results.BRANCH_DTYPE`."""
    @classmethod
    def from_dict(cls, doc: dict[str, Any]) -> Branch:
        """The branch that `to_dict` wrote."""
    def plot(self, ax: Any = None, *, view: str | None = None) -> Any:
        """Draws the team holding the object on this branch (a branch of an `Equilibria`
        only): as `Equilibria.plot(branch=self.index)`."""

class Equilibria:
    """Every branch of one formation in the engine's order; a sequence of `Branch`."""

    hold_height: float
    sheet: Float32Array
    """(n, 2), sheet frame."""
    formation: Float32Array
    """(n, 2), absolute."""
    reference: Float32Array
    """(3,): x, y absolute, z above the floor; `selected` is the stable branch nearest it."""
    branches: tuple[Branch, ...]
    selected_index: int | None
    weight: float | None
    @property
    def selected(self) -> Branch | None:
        """The stable branch nearest `reference`, None when none is stable."""
    @property
    def stable(self) -> tuple[Branch, ...]:
        """The stable branches, in order."""
    @property
    def robot_count(self) -> int:
        """The number of robots (sheet vertices)."""
    @property
    def margin(self) -> FeasibilityMargin:
        """The robot pair closest to overstretching the sheet."""
    def __len__(self) -> int:
        """The number of branches."""
    def __iter__(self) -> Iterator[Branch]:
        """The branches, in the engine's order."""
    @overload
    def __getitem__(self, index: int) -> Branch:
        """One branch."""
    @overload
    def __getitem__(self, index: slice) -> tuple[Branch, ...]:
        """Some branches."""
    def with_weight(self, weight: float | None) -> Equilibria:
        """The same branches carrying the tensions for another weight."""
    def to_numpy(self) -> Any:
        """A structured array, one record per branch (taut cables and multipliers padded to 5)."""
    def to_dict(self) -> dict[str, Any]:
        """Plain Python values, ready for JSON (float32 values as their shortest decimals)."""
    def to_records(self) -> Any:
        """Flat records, one per branch, one scalar column per value (`po_x`, `tension_0`)."""
    def to_pandas(self) -> Any:
        """A pandas DataFrame of `to_records()` (pandas is optional)."""
    @classmethod
    def from_dict(cls, doc: dict[str, Any]) -> Equilibria:
        """The result that `to_dict` (or `trelkit solve --json`) wrote."""
    def plot(self, ax: Any = None, *, branch: int | None = None,
             view: str | None = None) -> Any:
        """Draws the team, sheet, cables and object of `branch` (default: the selected one),
        the other branches as marks and an overstretched pair in red. Without `ax`: a new
        matplotlib Figure with a top view above a side view; with `ax`: the top view
        (`view="side"`: the side view) drawn into it, returning `ax`."""

def solve(
    hold_height: float,
    sheet: ArrayLike,
    formation: ArrayLike,
    *,
    reference: ArrayLike | None = None,
    weight: float | None = None,
) -> Equilibria:
    """Every branch for one formation: `sheet` (n, 2) sheet frame, `formation` (n, 2) absolute,
    `reference` (x, y absolute, z above the floor; default the floor under the centroid).

    Raises ValueError naming the argument for a holding height that is not a positive finite
    number, a coordinate that is not finite, a masked entry or a negative weight, and the
    native errors with a note saying why (an InfeasibleFormationError also as `margin`)."""

class Status(enum.IntEnum):
    """One formation's outcome in `solve_many` (the C interface's status codes)."""

    OK = 0
    NO_SOLUTION = 4
    NO_STABLE_SOLUTION = 5
    INFEASIBLE_FORMATION = 6

class Sweep:
    """Arrays over k formations (attributes are the fields of its structured array)."""

    records: Any
    status: Any
    """(k,) int8 Status values."""
    all_count: Any
    stable_count: Any
    index: Any
    """(k,) cache index of the selected branch, -1 for none."""
    taut_count: Any
    taut_cables: Any
    """(k, 5) int64, padded with -1."""
    multipliers: Any
    """(k, 5) float32, padded with NaN."""
    po: Any
    """(k, 3) float32: x, y absolute, z above the floor; NaN for none."""
    vo: Any
    """(k, 2) float32, sheet frame; NaN for none."""
    depth: Any
    """(k,) float64 below the holding height; NaN for none."""
    @property
    def ok(self) -> Any:
        """Where a stable branch was selected."""
    def __len__(self) -> int:
        """The number of formations."""
    @overload
    def __getitem__(self, k: int) -> SweepRow:
        """Formation k's row."""
    @overload
    def __getitem__(self, k: slice) -> Sweep:
        """The sweep of some formations."""
    def __iter__(self) -> Iterator[SweepRow]:
        """The rows, one per formation."""
    def to_numpy(self) -> Any:
        """A copy of the structured array."""
    def to_records(self) -> Any:
        """Flat records: one scalar column per value (`po_x`, ...), `status` by name."""
    def to_pandas(self) -> Any:
        """A pandas DataFrame of `to_records()`, `status` categorical (pandas is optional)."""
    def to_dict(self) -> dict[str, list[Any]]:
        """One plain list per field (float32 values as their shortest decimals)."""

class SweepRow:
    """One formation of a sweep: the fields of `Sweep` as attributes or by name."""

    status: Status
    all_count: int
    stable_count: int
    index: int
    taut_count: int
    taut_cables: Any
    multipliers: Any
    po: Any
    vo: Any
    depth: float
    def __getitem__(self, name: str) -> Any:
        """One field by name."""
    def to_dict(self) -> dict[str, Any]:
        """Plain Python values, float32 values as their shortest decimals."""

def solve_many(
    hold_height: float,
    sheet: ArrayLike,
    formations: ArrayLike,
    *,
    reference: ArrayLike | None = None,
    processes: int | None = None,
    executor: concurrent.futures.Executor | None = None,
    chunk_size: int | None = None,
) -> Sweep:
    """Solves a (k, n, 2) stack of absolute formations; `reference` (3,) or (k, 3), absolute;
    optionally in a process pool of `processes` workers or the caller's `executor`."""

class _Tracking:
    """What both layer simulations offer."""

    @property
    def selected(self) -> Branch | None:
        """The selected branch, absolute; after a failed update still the last one."""
    @property
    def equilibria(self) -> Equilibria | None:
        """Every branch of the latest update, absolute."""
    @property
    def hold_height(self) -> float:
        """The holding height."""
    @property
    def sheet(self) -> Float32Array:
        """The sheet outline, sheet frame."""
    @property
    def robot_count(self) -> int:
        """The number of robots."""
    @property
    def global_position(self) -> Float32Array:
        """The native local frame's origin, absolute."""

class Simulation(_Tracking):
    """Layer counterpart of `TrelSimulation`: array-like input, everything absolute."""

    steps: int
    last_change: BranchChange | None
    def __init__(
        self,
        hold_height: float,
        sheet: ArrayLike,
        initial_formation: ArrayLike,
        *,
        po_initial: ArrayLike | None = None,
        dt: float = 0.033333335,
        weight: float | None = None,
    ) -> None:
        """`initial_formation` and `po_initial` absolute (default: the floor under the
        centroid); `sheet` in the sheet frame."""
    def set_velocity(self, velocity: ArrayLike) -> None:
        """(n, 2), or one (vx, vy) for every robot; absolute units per unit of time."""
    def step(self) -> Branch:
        """One step; returns the selected branch (absolute). Raises the native errors with a
        note; the selection is then kept."""
    def set_rigid_motion(self, centre_velocity: ArrayLike, turning_rate: float) -> None:
        """Starts a rigid motion from the current shape: the centroid travels at
        `centre_velocity`, the team turns about it at `turning_rate` (rad per unit of time)."""
    def step_rigid_motion(self) -> Branch:
        """One step onto the exact rigid image of the start shape at the command's new time,
        then as `step`. RuntimeError without a command."""
    @property
    def rigid_motion_time(self) -> float | None:
        """The rigid-motion command's elapsed time; None without one."""
    @property
    def native(self) -> TrelSimulation:
        """The native simulation (its positions are in the robot-0 frame)."""
    @property
    def absolute_formation(self) -> Float32Array:
        """The robots, (n, 2), absolute."""
    @property
    def absolute_object_position(self) -> Float32Array:
        """The selected object position: x, y absolute, z above the floor."""
    @property
    def velocity(self) -> Float32Array:
        """One (vx, vy) per robot."""
    @property
    def dt(self) -> float:
        """The fixed time step."""

class ManualSimulation(_Tracking):
    """Layer counterpart of `TrelManualSimulation`: array-like input, everything absolute."""

    def __init__(self, hold_height: float, sheet: ArrayLike, *,
                 weight: float | None = None) -> None:
        """`sheet` in the sheet frame."""
    def init(self, formation: ArrayLike, po_initial: ArrayLike | None = None) -> Float32Array:
        """First absolute formation; `po_initial` absolute (default: the floor under the
        centroid). Returns the selected object position, absolute."""
    def get_new_stable_solution(self, formation: ArrayLike) -> Float32Array:
        """Next absolute formation; returns the selected object position, absolute."""
    @property
    def native(self) -> TrelManualSimulation:
        """The native simulation (its positions are in the centroid frame)."""
    @property
    def absolute_formation(self) -> Float32Array | None:
        """The latest formation handed over, absolute."""
    @property
    def absolute_object_position(self) -> Float32Array | None:
        """The selected object position: x, y absolute, z above the floor."""

class Scenario:
    """A simulation to run, as a scenario file holds it: `kind` "fixed_step" or "manual"."""

    kind: str
    hold_height: float
    sheet: Float32Array
    po_initial: Float32Array | None
    initial_formation: Float32Array | None
    dt: float
    motion: tuple[Any, ...]
    formations: tuple[Float32Array, ...]
    @classmethod
    def load(cls, path: Any) -> Scenario:
        """Reads a scenario file, checked in full (InputError names the file and the fault)."""
    def save(self, path: Any) -> None:
        """Writes the scenario file (replaced whole)."""
    def to_json(self) -> str:
        """The scenario file's JSON text."""
    def to_dict(self) -> dict[str, Any]:
        """Plain values, float32 values as their shortest decimals."""
    @property
    def robot_count(self) -> int:
        """The number of robots."""
    @property
    def step_count(self) -> int:
        """Updates after the first one."""
    def run(self, progress: Any = None) -> Run:
        """Simulates the scenario and returns its recorded path (failed steps recorded)."""

class Run:
    """A scenario's recorded path: step 0 is the start, one entry per later step."""

    scenario: Scenario
    times: list[float]
    """step * dt (fixed-step runs only)."""
    formations: list[Float32Array]
    """(n, 2) per step, absolute."""
    positions: list[Float32Array]
    """(3,) per step: x, y absolute, z above the floor; NaN where the step failed."""
    taut_cables: list[tuple[int, ...]]
    errors: list[str | None]
    explanations: list[str | None]
    jumps: list[float | None]
    @property
    def failures(self) -> list[tuple[int, str]]:
        """(step, message) of every failed step."""
    def record(self, formation: ArrayLike, position: ArrayLike | None, taut: Any,
               error: Any = None, jump: float | None = None) -> None:
        """Appends one step."""
    def position_array(self) -> Float32Array:
        """(steps, 3) object positions."""
    def plot(self, ax: Any = None, *, view: str | None = None) -> Any:
        """Without `ax`: a new matplotlib Figure with the path's top view (robots numbered)
        and the object's height over time with the taut sets; with `ax`: the top view
        (`view="height"`: the height) drawn into it, returning `ax`."""

class PathLimitError(ValueError):
    """A path that asks for more than its limits allow; str() names the time and the limit."""

    time: float
    limit: str
    """"max_robot_speed", "max_robot_acceleration", "max_object_speed" or
    "max_object_acceleration"."""
    needed: float
    """What the path asks for at `time`."""
    maximum: float
    robot: int | None
    """The robot that needs it (None: the object)."""

class PathLimits:
    """The limits a path was planned to meet (None: no limit)."""

    robot_speed: Float64Array | None
    """(n,), one a robot."""
    robot_acceleration: Float64Array | None
    object_speed: float | None
    object_acceleration: float | None
    def to_dict(self) -> dict[str, Any]:
        """The limits by their keyword names (one value where every robot has the same)."""

class UnreachableTargetError(ValueError):
    """A target the planner cannot reach; str() names why and the nearest reachable target."""

    reason: str
    """"too deep", "too shallow" or "offset unreachable"."""
    offset: Float64Array
    depth: float
    nearest: Placement | None
    """A placement at the nearest target the planner reached: planned again from the start
    where the planner can, else the formation that reached it."""
    time: float | None
    """The path time whose step failed (paths only)."""
    def at(self, time: float) -> UnreachableTargetError:
        """The same error for the step of a path at `time`."""
    @property
    def nearest_offset(self) -> Float64Array | None:
        """The nearest reachable offset, team frame."""
    @property
    def nearest_depth(self) -> float | None:
        """The nearest reachable depth below the holding height."""

class OtherBranch:
    """Another stable branch of a planned formation."""

    po: Float32Array
    taut_cables: tuple[int, ...]
    distance: float
    """From the planned branch's object position."""

class Placement:
    """A planned formation and the branch it holds the object on."""

    formation: Float32Array
    """(n, 2), absolute."""
    po: Float32Array
    """The object on the stable branch nearest the target: x, y absolute, z above the floor."""
    taut_cables: tuple[int, ...]
    offset: Float64Array
    """Where that branch holds the object, team frame."""
    depth: float
    miss: float
    """Distance from the target as a fraction of the sheet's extent (at most 1e-4)."""
    iterations: int
    others: tuple[OtherBranch, ...]
    """The formation's other stable branches."""
    default_choice: int | None
    """The index in `others` of the branch the default reference selects; None: the planned one."""
    @property
    def unique(self) -> bool: ...
    @property
    def default_selects_planned(self) -> bool: ...

class PathPlan:
    """Robot trajectories for the fixed-step simulation, planned and simulated object paths."""

    hold_height: float
    sheet: Float32Array
    dt: float
    times: Float64Array
    """(m + 1,), one per step."""
    formations: Float32Array
    """(m + 1, n, 2), absolute."""
    velocities: Float32Array
    """(m, n, 2): velocities[k] takes formations[k] to formations[k + 1] in one step."""
    route: Float64Array
    """(m + 1, 2): the team's centroid per step, absolute."""
    headings: Float64Array
    """(m + 1,): the team's heading per step, radians."""
    planned: Float64Array
    """(m + 1, 3): the object path asked for (x, y absolute, z above the floor)."""
    simulated: Float64Array
    """(m + 1, 3): the object path of the fixed-step simulation (NaN at failed steps)."""
    tolerance: float
    extent: float
    limits: PathLimits
    @property
    def heading(self) -> float:
        """The team's heading at the first step."""
    @property
    def deviation(self) -> float:
        """Largest distance between simulated and planned object."""
    @property
    def largest_robot_speed(self) -> float:
        """The fastest any robot moves over one step."""
    @property
    def largest_robot_acceleration(self) -> float:
        """The largest change of a robot's velocity at one step, over dt (from rest at the
        start, to rest at the end)."""
    @property
    def largest_object_speed(self) -> float:
        """The fastest the simulated object moves over one step."""
    @property
    def largest_object_acceleration(self) -> float:
        """As `largest_robot_acceleration`, for the simulated object."""
    def to_dict(self) -> dict[str, Any]:
        """The plan's figures (steps, deviation, largest speeds and accelerations, limits)
        as plain values for JSON."""
    @property
    def largest_move(self) -> float:
        """Largest move of the simulated object in one step."""
    @property
    def planned_step(self) -> float:
        """Largest planned move in one step."""
    @property
    def within_tolerance(self) -> bool:
        """Deviation within `tolerance` and no step beyond twice the planned step."""
    def scenario(self) -> Scenario:
        """The plan as a fixed-step scenario that `trelkit simulate` replays."""
    def plot(self, ax: Any = None) -> Any:
        """Without `ax`: a new matplotlib Figure with the planned and simulated paths and
        their distance over time; with `ax`: the top view drawn into it, returning `ax`."""

class Workspace:
    """Which offsets (team frame) a team reaches at the depths of a few even draw-ins."""

    sheet: Float32Array
    contractions: Float64Array
    depths: Float64Array
    xs: Float64Array
    ys: Float64Array
    reachable: npt.NDArray[np.bool_]
    """(levels, len(ys), len(xs))."""
    reasons: npt.NDArray[np.object_]
    """The planner's reason where unreachable, "" where reachable."""
    natural: Float64Array
    """(levels, 2): where each even draw-in itself holds the object."""
    @property
    def reachable_fraction(self) -> float:
        """The share of grid points reachable, over all levels."""
    def plot(self, ax: Any = None, *, level: int = 0) -> Any:
        """Without `ax`: a new matplotlib Figure with one panel a depth; with `ax`: the panel
        of depth `level` drawn into it, returning `ax`."""
    def to_dict(self) -> dict[str, Any]:
        """Plain values for JSON; `reachable` and `reasons` per depth as rows over `ys`."""
    def cells(self) -> list[tuple[int, float, float, float, float, bool, str]]:
        """One row a grid point: level, contraction, depth, x, y, reachable, reason."""

class Planner:
    """Plans formations for one sheet held at one height, with the engine as the only model.

    Team frame: origin at the team's centroid, x along its heading (radians, counter-clockwise);
    the shape is not turned against the sheet. Offsets are team frame, depths below the holding
    height.
    """

    hold_height: float
    sheet: Float32Array
    min_spacing: float
    max_stretch: float
    extent: float
    """The larger side of the sheet's bounding box; tolerances are fractions of it."""
    def __init__(self, hold_height: float, sheet: ArrayLike, *, min_spacing: float = 0.0,
                 max_stretch: float = 0.999) -> None:
        """`min_spacing`: least robot distance; `max_stretch`: the most a robot pair may stand
        apart as a fraction of its vertices' distance (in (0, 1))."""
    @property
    def robot_count(self) -> int:
        """The number of robots."""
    def place(self, offset: ArrayLike, depth: float, *, centroid: ArrayLike = (0.0, 0.0),
              heading: float = 0.0, start: ArrayLike | None = None,
              unambiguous: bool = False) -> Placement:
        """A formation whose stable branch nearest the target holds the object there; raises
        UnreachableTargetError (why, and the nearest reachable target) or ValueError."""
    def natural_offset(self, depth: float) -> Float64Array:
        """Where an even draw-in to `depth` (finite, 0 or more) holds the object, team frame."""
    def path(self, times: ArrayLike, positions: ArrayLike, depths: ArrayLike, *,
             heading: ArrayLike | None = None, offset: ArrayLike | None = None,
             dt: float = 0.033333335, start: ArrayLike | None = None,
             max_robot_speed: ArrayLike | None = None,
             max_robot_acceleration: ArrayLike | None = None,
             max_object_speed: float | None = None,
             max_object_acceleration: float | None = None) -> PathPlan:
        """Robot trajectories along a cubic spline through absolute waypoints (positions
        (k, 2), depths (k,)) at rising `times`, at rest at both ends; `heading` one value or
        one a waypoint (default: the start's, or 0); `start` the team as it stands at the
        first time; robot limits one value or one a robot. Raises PathLimitError (the time
        and the limit), UnreachableTargetError with the time of the failing step."""
    def workspace(self, contractions: ArrayLike = (0.5, 0.9), levels: int = 3,
                  x_range: ArrayLike | None = None, y_range: ArrayLike | None = None,
                  resolution: int = 15,
                  progress: bool | Callable[[int, int], None] = True,
                  executor: concurrent.futures.Executor | None = None) -> Workspace:
        """Reachable offsets on a grid at the depths of `levels` even draw-ins; `progress`
        draws a bar on a terminal or in a notebook (False: none; a function: called with the
        points done and the points in all); `executor` maps the depths in parallel, one task
        a depth, giving the serial call's map."""

@final
class TrackingResult:
    """The steps of one tracking run, one row each, reported at the end of the step."""

    times: Float64Array
    """(m,) the controller's time after each step."""
    object: Float64Array
    """(m, 3) the object, absolute x, y, z."""
    desired: Float64Array
    """(m, 3) the trajectory at the same times (z = hold_height - depth)."""
    errors: Float64Array
    """(m,) distance of object and desired."""
    robots: Float32Array
    """(m, n, 2) the team, absolute."""
    velocities: Float32Array
    """(m, n, 2) the velocities commanded for each step."""
    branches: tuple[tuple[int, ...], ...]
    held_pairs: npt.NDArray[np.intp]
    derivatives_reused: npt.NDArray[np.bool_]
    extent: float
    def __len__(self) -> int: ...
    @property
    def largest_error(self) -> float: ...
    @property
    def branch_changes(self) -> int: ...

class TrackingError(RuntimeError):
    """A run that stopped at a step that could not be taken; `result` holds the steps before."""

    result: TrackingResult

@final
class TrackingController:
    """Steers a team so that the object follows a trajectory (x, y, depth over time).

    Resolved rate on the selected branch's derivatives, the team frame kept, the pair limits
    held, the fixed-step simulation stepped every `dt`.
    """

    hold_height: float
    sheet: Float32Array
    dt: float
    gain: float
    damping: float
    min_spacing: float
    max_stretch: float
    keep_team_frame: bool
    def __init__(self, hold_height: float, sheet: ArrayLike, formation: ArrayLike,
                 dt: float = 1e-3, *, gain: float = 50.0, damping: float = 0.05,
                 min_spacing: float = 0.0, max_stretch: float = 0.999,
                 keep_team_frame: bool = True, po_initial: ArrayLike | None = None) -> None: ...
    @property
    def robot_count(self) -> int: ...
    @property
    def time(self) -> float: ...
    @property
    def object_position(self) -> Float64Array: ...
    @property
    def formation(self) -> Float32Array: ...
    @property
    def branch(self) -> tuple[int, ...]: ...
    @property
    def extent(self) -> float: ...
    def sample_times(self, steps: int) -> Float64Array: ...
    def track(self, positions: ArrayLike, velocities: ArrayLike) -> TrackingResult:
        """len(positions) - 1 steps along samples (x, y, depth) and rates, dt apart."""
    def follow(self, trajectory: Callable[[float], tuple[ArrayLike, ArrayLike]],
               steps: int) -> TrackingResult:
        """`steps` steps along trajectory(t) -> ((x, y, depth), (vx, vy, depth_rate))."""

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
