"""Result objects of the Pythonic layer: one equilibrium branch, and all branches of a formation.

Frames. Every planar or spatial position says which frame it is in:

- ``"absolute"``: the caller's own coordinates, those of the formation given (for the
  simulations: the absolute coordinates their formations are given in). ``po`` x and y are in
  this frame; ``po`` z is the height above the floor, on the holding height's scale.
- ``"sheet"``: the sheet's own coordinates, those of its outline; ``vo`` is always in it.
- The native simulations also keep local frames (``"robot 0"``: origin at robot 0, for
  ``TrelSimulation``; ``"centroid"``: origin at the team's centroid, for
  ``TrelManualSimulation``); the layer converts to absolute coordinates before it reports.

All lengths are in the caller's unit; multipliers have no unit and sum to 1; tensions are in
the unit of the weight given.
"""

from __future__ import annotations

import html
from dataclasses import dataclass, field
from typing import Any, Iterator, Sequence, overload

import numpy as np

from _trelkit import FkSolution

from . import arrays, physics
from .tables import decimal, table

ABSOLUTE = "absolute"
SHEET = "sheet"
MAX_TAUT = 5
_MAX_ROWS = 20  # branches a text display lists

# The fields of one branch as a record; taut cables and multipliers are padded to 5 (with -1
# and NaN). `index` is the branch's place in the engine's cache (-1: no branch).
BRANCH_FIELDS = [
    ("index", np.int64),
    ("taut_count", np.int8),
    ("taut_cables", np.int64, (MAX_TAUT,)),
    ("multipliers", np.float32, (MAX_TAUT,)),
    ("po", np.float32, (3,)),
    ("vo", np.float32, (2,)),
    ("depth", np.float64),
]
BRANCH_DTYPE = np.dtype(
    BRANCH_FIELDS + [("stable", np.bool_), ("tension", np.float64, (MAX_TAUT,))])


def blank_records(shape: int | tuple[()], dtype: np.dtype) -> np.ndarray:
    """Records with no branch in them: index -1, cables padded with -1, values NaN."""
    out = np.zeros(shape, dtype)
    out["index"], out["taut_cables"] = -1, -1
    for name in ("multipliers", "po", "vo", "depth", "tension"):
        if name in dtype.names:
            out[name] = np.nan
    return out


def fill_branch_record(out: Any, index: int, taut_cables: Sequence[int],
                       multipliers: Sequence[float], po: Any, vo: Any, depth: float) -> None:
    """Writes one branch's BRANCH_FIELDS into a blank record (any dtype that has them)."""
    k = len(taut_cables)
    out["index"], out["taut_count"] = index, k
    out["taut_cables"][:k] = taut_cables
    out["multipliers"][:k] = multipliers
    out["po"], out["vo"], out["depth"] = po, vo, depth


def _frozen(values: Any, dtype: Any) -> np.ndarray:
    array = np.array(values, dtype=dtype)
    array.setflags(write=False)
    return array


def _short(values: Sequence[float]) -> str:
    """Float32 values as their shortest decimals."""
    return "[" + ", ".join(decimal(v) for v in values) + "]"


def _doubles(values: Sequence[float]) -> str:
    """Values computed in double precision from float32 ones, to float32's precision."""
    return "[" + ", ".join(f"{float(v):.7g}" for v in values) + "]"


class _ValueEquality:
    """Equality and hashing by the values that `_key` lists (arrays by their bytes)."""

    def _key(self) -> tuple[Any, ...]:
        raise NotImplementedError

    def __eq__(self, other: object) -> bool:
        if type(other) is not type(self):
            return NotImplemented
        return self._key() == other._key()  # type: ignore[attr-defined]

    def __hash__(self) -> int:
        return hash(self._key())


@dataclass(frozen=True, eq=False)
class Branch(_ValueEquality):
    """One equilibrium of the object: where it hangs and which cables hold it.

    `po` (x, y in `frame`, z above the floor) and `vo` (sheet frame) are float32 as the engine
    computed them; `taut_cables` ascend, and `multipliers` match them. `depth` is the object's
    distance below the holding height, `cable_lengths` the taut cables' lengths, and `tension`
    their pulls for the weight the branch was solved with (None without a weight).
    """

    index: int
    stable: bool
    taut_cables: tuple[int, ...]
    multipliers: np.ndarray
    po: np.ndarray
    vo: np.ndarray
    frame: str
    depth: float
    cable_lengths: np.ndarray
    weight: float | None = None
    tension: np.ndarray | None = field(init=False)

    def __post_init__(self) -> None:
        set_field = object.__setattr__
        set_field(self, "multipliers", _frozen(self.multipliers, np.float32))
        set_field(self, "po", _frozen(self.po, np.float32))
        set_field(self, "vo", _frozen(self.vo, np.float32))
        set_field(self, "cable_lengths", _frozen(self.cable_lengths, np.float64))
        tension = None
        if self.weight is not None:
            tension = _frozen(self.tensions(self.weight), np.float64)
        set_field(self, "tension", tension)

    @classmethod
    def from_native(cls, solution: FkSolution, index: int, *, hold_height: float,
                    formation: np.ndarray, origin: np.ndarray | None = None,
                    weight: float | None = None) -> Branch:
        """A branch of the native cache; `origin` shifts a local frame to absolute coordinates.

        `formation` is the robots' positions in absolute coordinates.
        """
        po = solution.po
        if origin is not None:  # float32 sums, as the native absolute_object_position
            po = np.array([po[0] + origin[0], po[1] + origin[1], po[2]], dtype=np.float32)
        cables = solution.taut_cables
        return cls(
            index=index,
            stable=bool(solution.stable),
            taut_cables=tuple(int(c) for c in cables),
            multipliers=solution.lambda_values,
            po=po,
            vo=solution.vo,
            frame=ABSOLUTE,
            depth=physics.depth(hold_height, po),
            cable_lengths=physics.cable_lengths(formation, hold_height, po, cables),
            weight=weight,
        )

    @property
    def lambda_values(self) -> np.ndarray:
        """The multipliers, under the native name."""
        return self.multipliers

    def tensions(self, weight: float) -> np.ndarray:
        """The pull of each taut cable (in `taut_cables` order) on an object of this weight."""
        return physics.tensions(weight, self.multipliers, self.cable_lengths, self.depth)

    def with_weight(self, weight: float | None) -> Branch:
        """The same branch, carrying the tensions for another weight."""
        weight = arrays.weight(weight)
        return Branch(self.index, self.stable, self.taut_cables, self.multipliers, self.po,
                      self.vo, self.frame, self.depth, self.cable_lengths, weight)

    def _key(self) -> tuple[Any, ...]:
        return (self.index, self.stable, self.taut_cables, self.multipliers.tobytes(),
                self.po.tobytes(), self.vo.tobytes(), self.frame, self.weight)

    def __repr__(self) -> str:
        text = (f"Branch(index={self.index}, stable={self.stable}, "
                f"taut_cables={self.taut_cables}, po={_short(self.po)}, vo={_short(self.vo)}, "
                f"multipliers={_short(self.multipliers)}, frame={self.frame!r}")
        if self.tension is not None:
            text += f", weight={self.weight:g}, tension={_doubles(self.tension)}"
        return text + ")"

    def to_dict(self) -> dict[str, Any]:
        """Plain Python values (lists, floats, ints), ready for JSON; float32 values as the
        shortest decimals that read back as the same float32 values."""
        return {
            "index": self.index,
            "stable": self.stable,
            "taut_cables": list(self.taut_cables),
            "multipliers": arrays.shortest(self.multipliers),
            "po": arrays.shortest(self.po),
            "vo": arrays.shortest(self.vo),
            "frame": self.frame,
            "depth": self.depth,
            "cable_lengths": [float(v) for v in self.cable_lengths],
            "weight": self.weight,
            "tension": None if self.tension is None else [float(v) for v in self.tension],
        }

    def record(self) -> np.void:
        """The branch as one record of BRANCH_DTYPE."""
        out = blank_records((), BRANCH_DTYPE)
        fill_branch_record(out, self.index, self.taut_cables, self.multipliers, self.po,
                           self.vo, self.depth)
        out["stable"] = self.stable
        if self.tension is not None:
            out["tension"][:len(self.taut_cables)] = self.tension
        return out[()]

    @classmethod
    def from_dict(cls, doc: dict[str, Any]) -> Branch:
        """The branch that `to_dict` wrote (its tensions are computed again)."""
        return cls(index=int(doc["index"]), stable=bool(doc["stable"]),
                   taut_cables=tuple(int(c) for c in doc["taut_cables"]),
                   multipliers=doc["multipliers"], po=doc["po"], vo=doc["vo"],
                   frame=str(doc.get("frame", ABSOLUTE)), depth=float(doc["depth"]),
                   cable_lengths=doc["cable_lengths"], weight=doc.get("weight"))

    def plot(self, ax: Any = None, *, view: str | None = None) -> Any:
        """Draws the team holding the object on this branch (see `Equilibria.plot`)."""
        owner = getattr(self, "_owner", None)
        if owner is None:
            raise ValueError("this branch does not know its team: draw it with "
                             "Equilibria.plot(branch=index) on the result it came from")
        return owner.plot(ax, branch=self.index, view=view)


@dataclass(frozen=True, eq=False)
class Equilibria(_ValueEquality):
    """Every branch the engine found for one formation, in the engine's order.

    `selected` is the stable branch nearest to `reference` (x, y absolute, z above the floor),
    None when no branch is stable. Index, iterate, take `len()`, compare, or convert with
    `to_numpy()` and `to_dict()`.
    """

    hold_height: float
    sheet: np.ndarray  # (n, 2) float32, sheet frame
    formation: np.ndarray  # (n, 2) float32, absolute
    reference: np.ndarray  # (3,) float32: x, y absolute, z above the floor
    branches: tuple[Branch, ...]
    selected_index: int | None
    weight: float | None = None

    def __post_init__(self) -> None:
        object.__setattr__(self, "sheet", _frozen(self.sheet, np.float32))
        object.__setattr__(self, "formation", _frozen(self.formation, np.float32))
        object.__setattr__(self, "reference", _frozen(self.reference, np.float32))
        object.__setattr__(self, "branches", tuple(self.branches))
        for branch in self.branches:  # so that a branch can draw itself with its team
            if branch.frame == ABSOLUTE and getattr(branch, "_owner", None) is None:
                object.__setattr__(branch, "_owner", self)

    @property
    def selected(self) -> Branch | None:
        return None if self.selected_index is None else self.branches[self.selected_index]

    @property
    def stable(self) -> tuple[Branch, ...]:
        return tuple(b for b in self.branches if b.stable)

    @property
    def robot_count(self) -> int:
        return len(self.sheet)

    @property
    def margin(self) -> physics.FeasibilityMargin:
        """The robot pair closest to overstretching the sheet, and by how much."""
        return physics.feasibility_margin(self.sheet, self.formation)

    def __len__(self) -> int:
        return len(self.branches)

    def __iter__(self) -> Iterator[Branch]:
        return iter(self.branches)

    @overload
    def __getitem__(self, index: int) -> Branch: ...
    @overload
    def __getitem__(self, index: slice) -> tuple[Branch, ...]: ...
    def __getitem__(self, index: int | slice) -> Branch | tuple[Branch, ...]:
        return self.branches[index]

    def _key(self) -> tuple[Any, ...]:
        return (float(np.float32(self.hold_height)), self.sheet.tobytes(),
                self.formation.tobytes(), self.reference.tobytes(), self.branches,
                self.selected_index, self.weight)

    def with_weight(self, weight: float | None) -> Equilibria:
        """The same branches, carrying the tensions for another weight."""
        weight = arrays.weight(weight)
        return Equilibria(self.hold_height, self.sheet, self.formation, self.reference,
                          tuple(b.with_weight(weight) for b in self.branches),
                          self.selected_index, weight)

    def to_numpy(self) -> np.ndarray:
        """A structured array of BRANCH_DTYPE, one record per branch."""
        return np.array([b.record() for b in self.branches], dtype=BRANCH_DTYPE)

    def to_dict(self) -> dict[str, Any]:
        """Plain Python values, ready for JSON."""
        return {
            "robot_count": self.robot_count,
            "hold_height": arrays.shortest(self.hold_height),
            "sheet": arrays.shortest(self.sheet),
            "formation": arrays.shortest(self.formation),
            "reference": arrays.shortest(self.reference),
            "selected": self.selected_index,
            "weight": self.weight,
            "stable_count": len(self.stable),
            "margin": self.margin.to_dict(),
            "branches": [b.to_dict() for b in self.branches],
        }

    @classmethod
    def from_dict(cls, doc: dict[str, Any]) -> Equilibria:
        """The result that `to_dict` wrote (derived fields such as `margin` are computed
        again)."""
        return cls(float(doc["hold_height"]), doc["sheet"], doc["formation"], doc["reference"],
                   tuple(Branch.from_dict(b) for b in doc["branches"]), doc["selected"],
                   doc.get("weight"))

    def plot(self, ax: Any = None, *, branch: int | None = None, view: str | None = None
             ) -> Any:
        """Draws the team, the sheet, the cables and the object of one branch (default: the
        selected one), the other branches as small marks, and a robot pair that overstretches
        the sheet in red.

        Without `ax`, returns a new matplotlib Figure with a top view above a side view; with
        `ax`, draws the top view (`view="side"`: the side view) into it and returns `ax`.
        """
        from . import plotting

        return plotting.plot_equilibria(self, ax, branch=branch, view=view)

    def to_records(self) -> np.ndarray:
        """Flat records, one per branch: `selected`, `index`, `stable`, `taut_count`, then one
        scalar column per value (`taut_cables_0`, `multipliers_0`, `po_x`, ..., `tension_0`),
        for `pandas.DataFrame`."""
        names = ["selected", "index", "stable", "taut_count"]
        columns = [(n, np.bool_ if n in ("selected", "stable") else np.int64) for n in names]
        for array, kind, labels in _RECORD_ARRAYS:
            columns += [(f"{array}_{label}", kind) for label in labels]
        columns.append(("depth", np.float64))
        records = self.to_numpy()
        out = np.empty(len(records), columns)
        out["selected"] = [b.index == self.selected_index for b in self.branches]
        for name in names[1:]:
            out[name] = records[name]
        for array, _, labels in _RECORD_ARRAYS:
            for k, label in enumerate(labels):
                out[f"{array}_{label}"] = records[array][:, k]
        out["depth"] = records["depth"]
        return out

    def to_pandas(self) -> Any:
        """A pandas DataFrame of `to_records()` (ImportError when pandas is not installed)."""
        import pandas

        return pandas.DataFrame(self.to_records())

    # --- display -------------------------------------------------------------------------

    def _summary(self) -> str:
        count, stable = len(self.branches), len(self.stable)
        plural = "" if count == 1 else "es"
        text = (f"{self.robot_count} robots, holding height {decimal(self.hold_height)}: "
                f"{count} branch{plural}, {stable} stable")
        if self.selected_index is not None:
            ref = ", ".join(decimal(v) for v in self.reference)
            text += f"; * is the stable branch nearest to ({ref})"
        return text

    _FRAMES = "po: x, y absolute, z above the floor; vo: sheet frame"
    _PUSH = "! a negative tension: the cable would have to push (the branch is unstable)"

    def _slots(self) -> int:
        return max((len(b.taut_cables) for b in self.branches), default=0)

    def _columns(self) -> tuple[list[str], list[list[str]], list[list[bool]]]:
        """Headers, cells, and which cells hold a pushing cable's tension."""
        slots = self._slots()
        headers = ["selected", "branch", "stable", "taut cables", "po x", "po y", "po z",
                   "depth", "vo x", "vo y"]
        headers += [f"\u03bb{k + 1}" for k in range(slots)]
        if self.weight is not None:
            headers += [f"T{k + 1}" for k in range(slots)]
        rows, pushing = [], []
        for b in self.branches:
            row = ["*" if b.index == self.selected_index else "", str(b.index),
                   "yes" if b.stable else "no", " ".join(map(str, b.taut_cables))]
            row += [f"{float(v):.4f}" for v in (*b.po, b.depth, *b.vo)]
            blank = [""] * (slots - len(b.taut_cables))
            row += [f"{float(v):+.4f}" for v in b.multipliers] + blank
            marks = [False] * len(row)
            if b.tension is not None:
                row += [f"{float(v):.4g}" + ("!" if v < 0 else "") for v in b.tension] + blank
                marks += [bool(v < 0) for v in b.tension] + [False] * len(blank)
            rows.append(row)
            pushing.append(marks)
        return headers, rows, pushing

    def _notes(self, pushing: list[list[bool]]) -> list[str]:
        notes = [self._FRAMES]
        if self.branches:
            notes.append(f"\u03bbk, Tk: the multiplier and the tension (weight {self.weight:g}) "
                         "of the k-th taut cable" if self.weight is not None else
                         "\u03bbk: the multiplier of the k-th taut cable")
        if any(any(marks) for marks in pushing):
            notes.append(self._PUSH)
        return notes

    def __repr__(self) -> str:
        headers, rows, pushing = self._columns()
        lines = [f"Equilibria({self._summary()})"]
        lines += [f"  ({note})" for note in self._notes(pushing)]
        if rows:
            numeric = [False, True, False, False] + [True] * (len(headers) - 4)
            shown = rows[:_MAX_ROWS]
            lines += ["  " + line for line in table(headers, shown, numeric).splitlines()]
            if len(rows) > len(shown):
                lines.append(f"  ... {len(rows) - len(shown)} more branches (iterate, or "
                             "to_pandas(), for all)")
        return "\n".join(lines)

    def _repr_html_(self) -> str:
        headers, rows, pushing = self._columns()
        head = "".join(f"<th>{html.escape(h)}</th>" for h in headers)
        body = "".join(
            "<tr>" + "".join(
                f'<td style="color:#b00" title="{html.escape(self._PUSH)}">{html.escape(c)}</td>'
                if mark else f"<td>{html.escape(c)}</td>" for c, mark in zip(row, marks)) + "</tr>"
            for row, marks in zip(rows, pushing)
        )
        notes = "<br>".join(html.escape(note) for note in self._notes(pushing))
        return (f"<p>{html.escape(self._summary())}<br><small>{notes}</small></p>"
                f"<table><thead><tr>{head}</tr></thead><tbody>{body}</tbody></table>")


# The array fields of a branch record and the names of their flat columns.
_RECORD_ARRAYS = [
    ("taut_cables", np.int64, [str(k) for k in range(MAX_TAUT)]),
    ("multipliers", np.float32, [str(k) for k in range(MAX_TAUT)]),
    ("po", np.float32, ["x", "y", "z"]),
    ("vo", np.float32, ["x", "y"]),
    ("tension", np.float64, [str(k) for k in range(MAX_TAUT)]),
]
