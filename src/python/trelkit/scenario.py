"""Problems and simulation scenarios read from CSV and JSON files, checked before any solving.

A point file is CSV (one ``x,y`` or ``x y`` pair a line, comma- or whitespace-separated; an
optional header line, ``#`` comments and blank lines are skipped) or JSON (a list of ``[x, y]``
pairs). A scenario file is one JSON object:

``hold_height``, ``sheet``
    always; ``sheet`` is a list of ``[x, y]`` vertices.
``formation``, ``reference``
    a problem to solve; ``reference`` ``[x, y, z]`` (optional) picks the stable branch
    nearest to it.
``initial_formation``, ``po_initial``, ``dt``, ``motion``
    a fixed-step simulation; ``motion`` is a list of segments ``{"steps": k, "velocity": ...}``
    (one ``[vx, vy]`` per robot, or one pair for every robot) or ``{"steps": k, "travel":
    [vx, vy], "turn_rate": w}`` (the team moves rigidly, turning about its centroid).
``formations``, ``po_initial``
    a manual simulation: the absolute formations, one after the other.

Every problem is reported as an ``InputError`` naming the file and what is wrong with it.
"""

from __future__ import annotations

import csv
import io
import json
import math
from dataclasses import dataclass
from pathlib import Path
from typing import Any

import numpy as np

FIXED_STEP = "fixed_step"
MANUAL = "manual"

# The Python constructors' default step, the float32 nearest to 1/30.
DEFAULT_DT = float(np.float32(1.0 / 30.0))

# The most fixed steps a scenario may ask for, as many as a planned path may take: a run's
# time and its recorded path grow with the count, which a file states in a few characters.
MAX_STEPS = 100_000


class InputError(Exception):
    """An input file that cannot be used; str() is one line naming the file and the fault."""

    def __init__(self, source: str, problem: str) -> None:
        super().__init__(f"{source}: {problem}")
        self.source = source
        self.problem = problem


@dataclass(frozen=True)
class Problem:
    """A sheet held by a formation of robots at one height."""

    hold_height: float
    sheet: np.ndarray  # (n, 2) float32
    formation: np.ndarray  # (n, 2) float32
    reference: np.ndarray | None = None  # (3,) float32: which stable branch to show
    weight: float | None = None  # the object's weight, for cable tensions


@dataclass(frozen=True)
class Segment:
    """`steps` fixed steps with constant per-robot velocities, or with a rigid motion.

    A rigid motion (`travel` of the team's centroid, `turn_rate` about it) starts from where
    the team stands when the segment begins; every step aims at its exact rigid image.
    """

    steps: int
    velocity: np.ndarray | None = None  # (n, 2) float32
    travel: tuple[float, float] = (0.0, 0.0)
    turn_rate: float = 0.0  # radians per unit of time, counter-clockwise

    @property
    def rigid(self) -> bool:
        """Whether the segment is a rigid motion (run by `Simulation.step_rigid_motion`)."""
        return self.velocity is None


@dataclass(frozen=True, eq=False, repr=False)
class Scenario:
    """A simulation to run: `kind` is FIXED_STEP or MANUAL.

    `Scenario.load(path)` reads a scenario file and `save(path)` writes one; `to_json()` gives
    its text and `to_dict()` its plain values; `run()` simulates it.
    """

    kind: str
    hold_height: float
    sheet: np.ndarray
    po_initial: np.ndarray | None = None  # (3,) float32, absolute
    initial_formation: np.ndarray | None = None  # fixed step
    dt: float = DEFAULT_DT  # fixed step
    motion: tuple[Segment, ...] = ()  # fixed step
    formations: tuple[np.ndarray, ...] = ()  # manual

    @property
    def robot_count(self) -> int:
        return len(self.sheet)

    @property
    def step_count(self) -> int:
        """Updates after the first one: fixed steps, or formations after the first."""
        if self.kind == FIXED_STEP:
            return sum(s.steps for s in self.motion)
        return max(len(self.formations) - 1, 0)

    @classmethod
    def load(cls, path: str | Path) -> Scenario:
        """Reads a scenario file, checked in full; InputError names the file and the fault."""
        return load_scenario(path)

    def save(self, path: str | Path) -> None:
        """Writes the scenario as a JSON file that `Scenario.load` reads back (the file is
        replaced whole, never left half written)."""
        from .atomic import write_text

        write_text(path, self.to_json() + "\n")

    def run(self, progress: Any = None) -> Any:
        """Runs the scenario through its simulation and returns the recorded path (a `Run`:
        formations, object positions, taut sets, failed steps; `.plot()` draws it).

        A failed step is recorded and the run goes on; TrelError only when a fixed-step team
        cannot start. `progress(done, total)` is told of every step.
        """
        from .running import run

        return run(self, progress=progress)

    def to_json(self) -> str:
        """The scenario as JSON text that `Scenario.load` reads back."""
        from .report import dumps

        return dumps(self.to_dict())

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Scenario):
            return NotImplemented
        return self.to_dict() == other.to_dict()

    def __hash__(self) -> int:
        return hash(self.to_json())

    def __repr__(self) -> str:
        text = (f"Scenario({self.kind}, {self.robot_count} robots, "
                f"hold_height {_plain(self.hold_height):.9g}")
        if self.kind == FIXED_STEP:
            segments = len(self.motion)
            text += (f", {self.step_count} steps of {_plain(self.dt):.9g} in {segments} motion "
                     f"segment{'' if segments == 1 else 's'}")
        else:
            text += f", {len(self.formations)} formations"
        if self.po_initial is not None:
            text += f", po_initial ({', '.join(f'{v:.9g}' for v in _plain(self.po_initial))})"
        return text + ")"

    def to_dict(self) -> dict[str, Any]:
        """The scenario as plain values, float32 values as their shortest decimals."""
        doc: dict[str, Any] = {
            "simulation": self.kind,
            "hold_height": _plain(self.hold_height),
            "sheet": _plain(self.sheet),
        }
        if self.po_initial is not None:
            doc["po_initial"] = _plain(self.po_initial)
        if self.kind == FIXED_STEP:
            doc["initial_formation"] = _plain(self.initial_formation)
            doc["dt"] = _plain(self.dt)
            doc["motion"] = [_segment_json(s) for s in self.motion]
        else:
            doc["formations"] = [_plain(f) for f in self.formations]
        return doc


def _plain(value: Any) -> Any:
    """Shortest decimals that read back as the same float32 values."""
    if isinstance(value, np.ndarray):
        return [_plain(v) for v in value]
    return float(str(np.float32(value)))


def _segment_json(segment: Segment) -> dict[str, Any]:
    doc: dict[str, Any] = {"steps": segment.steps}
    if segment.velocity is not None:
        doc["velocity"] = _plain(segment.velocity)
    else:
        doc["travel"] = _plain(np.asarray(segment.travel, dtype=np.float32))
        doc["turn_rate"] = _plain(segment.turn_rate)
    return doc


# ------------------------------------------------------------------------------------------
# Reading files


def read_text(path: str | Path) -> str:
    try:
        return Path(path).read_text(encoding="utf-8-sig")
    except FileNotFoundError:
        raise InputError(str(path), "no such file") from None
    except IsADirectoryError:
        raise InputError(str(path), "is a directory, not a file") from None
    except UnicodeDecodeError:
        raise InputError(str(path), "is not UTF-8 text") from None
    except OSError as error:
        raise InputError(str(path), (error.strerror or str(error)).lower()) from None
    except ValueError:  # a NUL in the name
        raise InputError(str(path), "not a usable file name") from None


def read_json(path: str | Path) -> Any:
    return parse_json(read_text(path), str(path))


def load_points(path: str | Path, what: str) -> np.ndarray:
    """An (n, 2) float32 array from a CSV or JSON point file; `what` names it in messages."""
    source = str(path)
    text = read_text(path)
    if Path(path).suffix.lower() == ".json" or text.lstrip().startswith(("[", "{")):
        return _points(parse_json(text, source), _Where(source, what))
    return _csv_points(text, source)


REFERENCE_COMMENT = "# reference: "


def formation_reference(path: str | Path) -> np.ndarray | None:
    """The reference a formation CSV names in a "# reference: x,y,z" comment line, as
    `trelkit plan place` writes the planned object there, or None (a JSON file, no such line,
    or one that is not three finite numbers: the comment is then only a comment)."""
    text = read_text(path)
    if Path(path).suffix.lower() == ".json" or text.lstrip().startswith(("[", "{")):
        return None
    for line in io.StringIO(text):
        if line.startswith(REFERENCE_COMMENT):
            numbers = [_parse_number(c.strip()) for c in line[len(REFERENCE_COMMENT):].split(",")]
            if len(numbers) == 3 and all(n is not None and _single(n) for n in numbers):
                return np.array(numbers, dtype=np.float32)
            return None
    return None


def parse_json(text: str, source: str) -> Any:
    """The JSON document in `text`; every way it can fail is an InputError naming `source`."""
    try:
        return json.loads(text)
    except json.JSONDecodeError as error:
        raise InputError(
            source, f"malformed JSON at line {error.lineno}, column {error.colno}: {error.msg}"
        ) from None
    except RecursionError:
        raise InputError(source, "JSON nested too deeply to read") from None
    except ValueError as error:  # such as an integer of more digits than Python converts
        raise InputError(source, f"unreadable JSON: {str(error).splitlines()[0]}") from None


def _parse_number(cell: str) -> float | None:
    try:
        return float(cell)
    except ValueError:
        return None


def _cells(line: str) -> list[str]:
    """The cells of one line: comma-separated when it holds a comma, else whitespace-separated
    (as `numpy.savetxt` writes by default)."""
    if "," in line:
        return [c.strip() for c in next(csv.reader([line]))]
    return line.split()


def _csv_points(text: str, source: str) -> np.ndarray:
    return np.array(csv_rows(text, source, ("x", "y"), "points"), dtype=np.float32)


def csv_rows(text: str, source: str, columns: tuple[str, ...], what: str) -> list[list[float]]:
    """The rows of a CSV text of finite numbers, `columns` a line (their names for messages);
    blank lines, # comments and one header line are skipped."""
    rows: list[list[float]] = []
    header_allowed = True
    for line_number, line in enumerate(io.StringIO(text), start=1):
        cells = _cells(line)
        if not any(cells) or cells[0].startswith("#"):
            continue
        numbers = [_parse_number(c) for c in cells]
        if header_allowed and all(n is None for n in numbers):
            header_allowed = False  # a header line such as "x,y" or "x y"
            continue
        header_allowed = False
        where = f"line {line_number}"
        if len(cells) != len(columns):
            raise InputError(source, f"{where}: expected {len(columns)} values "
                             f"({', '.join(columns)}), got {len(cells)}")
        for cell, number in zip(cells, numbers):
            if number is None:
                raise InputError(source, f"{where}: {cell!r} is not a number")
        rows.append([_finite(n, source, where) for n in numbers])
    if not rows:
        raise InputError(source, f"holds no {what}")
    return rows


def _single(value: float) -> bool:
    """Whether `value` is finite and stays finite in single precision."""
    return math.isfinite(value) and abs(value) <= float(np.finfo(np.float32).max)


def _finite(value: float | None, source: str, where: str) -> float:
    assert value is not None
    if not _single(value):
        raise InputError(source, f"{where}: {value!r} is not a finite single-precision number")
    return value


# ------------------------------------------------------------------------------------------
# Checking JSON values


@dataclass(frozen=True)
class _Where:
    """A place in a JSON document, for messages: the file and a path such as motion[2].steps."""

    source: str
    path: str

    def at(self, key: str | int) -> _Where:
        if isinstance(key, int):
            return _Where(self.source, f"{self.path}[{key}]")
        return _Where(self.source, f"{self.path}.{key}" if self.path else key)

    def fail(self, problem: str) -> InputError:
        return InputError(self.source, f"{self.path}: {problem}")


def _describe(value: Any) -> str:
    if isinstance(value, bool):
        return "true" if value else "false"
    if value is None:
        return "null"
    if isinstance(value, str):
        return f"the text {value!r}"
    if isinstance(value, list):
        return f"a list of {len(value)}"
    if isinstance(value, dict):
        return "an object"
    return repr(value)


def _number(value: Any, where: _Where) -> float:
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise where.fail(f"expected a number, got {_describe(value)}")
    try:
        number = float(value)
    except OverflowError:
        number = math.inf
    if not _single(number):
        raise where.fail(f"{value!r} is not a finite single-precision number")
    return number


def _positive(value: Any, where: _Where) -> float:
    number = _number(value, where)
    if number <= 0.0:
        raise where.fail(f"must be positive, got {number!r}")
    return number


def _pair(value: Any, where: _Where, size: int = 2) -> list[float]:
    names = "[x, y]" if size == 2 else "[x, y, z]"
    if not isinstance(value, list) or len(value) != size:
        raise where.fail(f"expected {names}, got {_describe(value)}")
    return [_number(v, where.at(i)) for i, v in enumerate(value)]


def _points(value: Any, where: _Where, count: int | None = None) -> np.ndarray:
    if isinstance(value, dict) and set(value) == {"points"}:
        value = value["points"]  # a point file may wrap its list as {"points": [...]}
    if not isinstance(value, list):
        raise where.fail(f"expected a list of [x, y] points, got {_describe(value)}")
    if not value:
        raise where.fail("holds no points")
    points = np.array([_pair(p, where.at(i)) for i, p in enumerate(value)], dtype=np.float32)
    if count is not None and len(points) != count:
        raise where.fail(f"has {len(points)} points, but the sheet has {count} vertices")
    return points


def _steps(value: Any, where: _Where) -> int:
    if isinstance(value, bool) or not isinstance(value, int) or value < 0:
        raise where.fail(f"expected a whole number of steps, got {_describe(value)}")
    return value


def _check_keys(doc: dict[str, Any], allowed: set[str], where: _Where) -> None:
    for key in doc:
        if key not in allowed:
            expected = ", ".join(sorted(allowed))
            raise where.at(key).fail(f"unknown key (expected one of: {expected})")


def _required(doc: dict[str, Any], key: str, where: _Where, why: str) -> Any:
    if key not in doc:
        raise InputError(where.source, f"missing {key!r} ({why})")
    return doc[key]


def _sheet(doc: dict[str, Any], where: _Where) -> np.ndarray:
    sheet = _points(_required(doc, "sheet", where, "the sheet's vertices"), where.at("sheet"))
    if len(sheet) < 3:
        raise where.at("sheet").fail(f"needs at least 3 vertices, got {len(sheet)}")
    return sheet


def check_sheet(sheet: np.ndarray, source: str) -> None:
    if len(sheet) < 3:
        raise InputError(source, f"a sheet needs at least 3 vertices, got {len(sheet)}")


def check_formation(formation: np.ndarray, sheet: np.ndarray, source: str) -> None:
    if len(formation) != len(sheet):
        raise InputError(
            source, f"has {len(formation)} points, but the sheet has {len(sheet)} vertices"
        )


# ------------------------------------------------------------------------------------------
# Scenario files

_PROBLEM_KEYS = {"hold_height", "sheet", "formation", "reference"}
_FIXED_KEYS = {"simulation", "hold_height", "sheet", "initial_formation", "po_initial", "dt"}
_FIXED_KEYS |= {"motion"}
_MANUAL_KEYS = {"simulation", "hold_height", "sheet", "formations", "po_initial"}


def _object(path: str | Path) -> tuple[dict[str, Any], _Where]:
    doc = read_json(path)
    if not isinstance(doc, dict):
        raise InputError(str(path), f"expected a JSON object, got {_describe(doc)}")
    return doc, _Where(str(path), "")


def load_problem_fields(path: str | Path) -> dict[str, Any]:
    """The fields of a problem file: any of hold_height, sheet, formation, reference.

    A fixed-step scenario also serves: its initial formation is the problem's formation.
    """
    doc, where = _object(path)
    if "initial_formation" in doc and "formation" not in doc:
        doc = {
            "hold_height": doc.get("hold_height"),
            "sheet": doc.get("sheet"),
            "formation": doc["initial_formation"],
        }
        doc = {k: v for k, v in doc.items() if v is not None}
    _check_keys(doc, _PROBLEM_KEYS, where)
    fields: dict[str, Any] = {}
    if "hold_height" in doc:
        fields["hold_height"] = _positive(doc["hold_height"], where.at("hold_height"))
    if "sheet" in doc:
        fields["sheet"] = _sheet(doc, where)
    if "formation" in doc:
        count = len(fields["sheet"]) if "sheet" in fields else None
        fields["formation"] = _points(doc["formation"], where.at("formation"), count)
    if "reference" in doc:
        fields["reference"] = np.array(
            _pair(doc["reference"], where.at("reference"), 3), dtype=np.float32
        )
    return fields


def load_scenario(path: str | Path) -> Scenario:
    """A fixed-step or manual simulation scenario, checked in full."""
    doc, where = _object(path)
    kind = doc.get("simulation")
    if kind is None:
        kind = MANUAL if "formations" in doc else FIXED_STEP
    if kind not in (FIXED_STEP, MANUAL):
        raise where.at("simulation").fail(
            f"expected {FIXED_STEP!r} or {MANUAL!r}, got {_describe(kind)}"
        )
    return (_fixed_step if kind == FIXED_STEP else _manual)(doc, where)


def _common(doc: dict[str, Any], where: _Where) -> tuple[float, np.ndarray, np.ndarray | None]:
    hold_height = _positive(
        _required(doc, "hold_height", where, "the robots' holding height"), where.at("hold_height")
    )
    sheet = _sheet(doc, where)
    po_initial = None
    if doc.get("po_initial") is not None:
        po_initial = np.array(_pair(doc["po_initial"], where.at("po_initial"), 3), np.float32)
    return hold_height, sheet, po_initial


def _fixed_step(doc: dict[str, Any], where: _Where) -> Scenario:
    _check_keys(doc, _FIXED_KEYS, where)
    hold_height, sheet, po_initial = _common(doc, where)
    n = len(sheet)
    initial = _points(
        _required(doc, "initial_formation", where, "where the robots start"),
        where.at("initial_formation"),
        n,
    )
    dt = _positive(doc["dt"], where.at("dt")) if "dt" in doc else DEFAULT_DT
    motion = _required(doc, "motion", where, "a list of {steps, velocity} segments")
    if not isinstance(motion, list):
        raise where.at("motion").fail(f"expected a list of segments, got {_describe(motion)}")
    segments = tuple(_segment(s, where.at("motion").at(i), n) for i, s in enumerate(motion))
    total = sum(s.steps for s in segments)
    if total > MAX_STEPS:
        raise where.at("motion").fail(
            f"{total} steps in all, more than the {MAX_STEPS} a run may take")
    return Scenario(FIXED_STEP, hold_height, sheet, po_initial, initial, dt, segments)


def _segment(doc: Any, where: _Where, n: int) -> Segment:
    if not isinstance(doc, dict):
        raise where.fail(f"expected an object with steps and velocity, got {_describe(doc)}")
    at = where.at
    for key in doc:
        if key not in ("steps", "velocity", "travel", "turn_rate"):
            raise at(key).fail("unknown key (expected steps, velocity, travel, turn_rate)")
    if "steps" not in doc:
        raise where.fail("missing 'steps'")
    steps = _steps(doc["steps"], at("steps"))
    if "velocity" in doc:
        if "travel" in doc or "turn_rate" in doc:
            raise where.fail("give either velocity or travel and turn_rate, not both")
        value = doc["velocity"]
        if isinstance(value, list) and len(value) == 2 and not isinstance(value[0], list):
            velocity = np.tile(np.array(_pair(value, at("velocity")), np.float32), (n, 1))
        else:
            velocity = _points(value, at("velocity"))
            if len(velocity) != n:
                raise at("velocity").fail(
                    f"has {len(velocity)} velocities, but the team has {n} robots"
                )
        return Segment(steps, velocity=np.ascontiguousarray(velocity))
    if "travel" not in doc and "turn_rate" not in doc:
        raise where.fail("missing 'velocity' (or 'travel' and 'turn_rate')")
    travel = _pair(doc["travel"], at("travel")) if "travel" in doc else [0.0, 0.0]
    turn_rate = _number(doc["turn_rate"], at("turn_rate")) if "turn_rate" in doc else 0.0
    return Segment(steps, travel=(travel[0], travel[1]), turn_rate=turn_rate)


def _manual(doc: dict[str, Any], where: _Where) -> Scenario:
    _check_keys(doc, _MANUAL_KEYS, where)
    hold_height, sheet, po_initial = _common(doc, where)
    formations = _required(doc, "formations", where, "the list of absolute formations")
    if not isinstance(formations, list) or not formations:
        raise where.at("formations").fail(
            f"expected a non-empty list of formations, got {_describe(formations)}"
        )
    checked = tuple(
        _points(f, where.at("formations").at(i), len(sheet)) for i, f in enumerate(formations)
    )
    return Scenario(MANUAL, hold_height, sheet, po_initial, formations=checked)
