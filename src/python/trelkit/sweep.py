"""The outcome of a sweep: one record per formation, as arrays, rows, flat records or a table."""

from __future__ import annotations

import enum
from dataclasses import dataclass
from typing import Any, Iterator, overload

import numpy as np

from . import arrays
from .results import BRANCH_FIELDS
from .tables import decimal


class Status(enum.IntEnum):
    """The outcome of one formation; the values are the C interface's status codes."""

    OK = 0
    NO_SOLUTION = 4
    NO_STABLE_SOLUTION = 5
    INFEASIBLE_FORMATION = 6


# Per formation: its outcome and branch counts, then the selected branch's fields.
SWEEP_DTYPE = np.dtype(
    [("status", np.int8), ("all_count", np.int32), ("stable_count", np.int32)] + BRANCH_FIELDS)

_FLOAT32_FIELDS = ("multipliers", "po", "vo")
_STATUS_WIDTH = max(len(s.name) for s in Status)


def _flat_columns() -> list[tuple[str, str, int | None]]:
    """(column, field, element) for every scalar column of the flat records."""
    columns: list[tuple[str, str, int | None]] = []
    for name in SWEEP_DTYPE.names:
        shape = SWEEP_DTYPE[name].shape
        if not shape:
            columns.append((name, name, None))
        elif name in ("po", "vo"):
            columns += [(f"{name}_{axis}", name, k) for k, axis in enumerate("xyz"[:shape[0]])]
        else:
            columns += [(f"{name}_{k}", name, k) for k in range(shape[0])]
    return columns


FLAT_COLUMNS = _flat_columns()


class SweepRow:
    """One formation's record: the fields as attributes (`row.depth`) or by name
    (`row["depth"]`); `status` is a Status."""

    __slots__ = ("_record",)

    def __init__(self, record: np.void) -> None:
        self._record = record

    def __getattr__(self, name: str) -> Any:
        if name in SWEEP_DTYPE.names:
            return self[name]
        raise AttributeError(f"a sweep row has no field {name!r}")

    def __getitem__(self, name: str) -> Any:
        value = self._record[name]
        if name == "status":
            return Status(int(value))
        return value

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, SweepRow):
            return NotImplemented
        return self._record.tobytes() == other._record.tobytes()

    def __hash__(self) -> int:
        return hash(self._record.tobytes())

    def to_dict(self) -> dict[str, Any]:
        """Plain Python values; float32 fields as their shortest decimals."""
        out: dict[str, Any] = {}
        for name in SWEEP_DTYPE.names:
            value = self._record[name]
            if name in _FLOAT32_FIELDS:
                out[name] = arrays.shortest(value)
            else:
                out[name] = value.tolist()
        return out

    def __repr__(self) -> str:
        record = self._record
        status = Status(int(record["status"]))
        text = (f"SweepRow(status={status.name}, all_count={int(record['all_count'])}, "
                f"stable_count={int(record['stable_count'])}")
        if status != Status.OK:
            return text + ")"
        k = int(record["taut_count"])
        cables = tuple(int(c) for c in record["taut_cables"][:k])
        listed = ", ".join(decimal(v) for v in record["multipliers"][:k])
        return (text + f", index={int(record['index'])}, taut_cables={cables}, "
                f"multipliers=[{listed}], po=[{', '.join(decimal(v) for v in record['po'])}], "
                f"vo=[{', '.join(decimal(v) for v in record['vo'])}], "
                f"depth={float(record['depth']):.7g})")


@dataclass(frozen=True, eq=False)
class Sweep:
    """Per formation k: `status` (a Status value), the branch counts, and the stable branch
    selected against the reference: its cache `index` (-1 for none), `taut_cables` (padded with
    -1) and `multipliers` (padded with NaN) up to 5, `po` (x, y in the caller's coordinates,
    z above the floor), `vo` (sheet frame) and `depth` below the holding height (NaN for
    none).

    `sweep.depth` is the column of every formation, `sweep[k]` formation k's row (a SweepRow),
    `sweep[a:b]` a smaller sweep. `to_records()` gives flat named columns with the status by
    name, for `pandas.DataFrame`; `to_pandas()` makes that frame where pandas is installed.
    """

    records: np.ndarray  # SWEEP_DTYPE, one per formation

    def __len__(self) -> int:
        return len(self.records)

    @overload
    def __getitem__(self, k: int) -> SweepRow: ...
    @overload
    def __getitem__(self, k: slice) -> Sweep: ...
    def __getitem__(self, k: int | slice) -> SweepRow | Sweep:
        """Formation k's row (fields as the attributes), or the sweep of a slice."""
        if isinstance(k, slice):
            return Sweep(self.records[k])
        return SweepRow(self.records[k])

    def __iter__(self) -> Iterator[SweepRow]:
        return (SweepRow(record) for record in self.records)

    def __getattr__(self, name: str) -> np.ndarray:
        if name in SWEEP_DTYPE.names:
            return self.records[name]
        raise AttributeError(name)

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Sweep):
            return NotImplemented
        return self.records.tobytes() == other.records.tobytes()

    def __hash__(self) -> int:
        return hash(self.records.tobytes())

    @property
    def ok(self) -> np.ndarray:
        """Where a stable branch was selected."""
        return self.records["status"] == Status.OK

    def to_numpy(self) -> np.ndarray:
        """The structured array itself (a copy); its array fields hold 2 to 5 values a row."""
        return self.records.copy()

    def to_records(self) -> np.ndarray:
        """Flat records: one scalar column per value (`po_x`, `taut_cables_0`, ...), `status`
        by name; `pandas.DataFrame(sweep.to_records())` makes a table of it."""
        fields = [(column, np.dtype(f"U{_STATUS_WIDTH}") if field == "status"
                   else SWEEP_DTYPE[field].base) for column, field, _ in FLAT_COLUMNS]
        out = np.empty(len(self.records), fields)
        names = np.array([""] * 256, dtype=f"U{_STATUS_WIDTH}")
        for status in Status:
            names[status.value] = status.name
        for column, field, element in FLAT_COLUMNS:
            values = self.records[field] if element is None else self.records[field][:, element]
            out[column] = names[values.astype(np.uint8)] if field == "status" else values
        return out

    def to_pandas(self) -> Any:
        """A pandas DataFrame of the flat records, `status` a categorical of Status names
        (ImportError when pandas is not installed)."""
        import pandas

        frame = pandas.DataFrame(self.to_records())
        frame["status"] = pandas.Categorical(frame["status"], categories=[s.name for s in Status])
        return frame

    def to_dict(self) -> dict[str, list[Any]]:
        """One plain list per field (NaN stays NaN, float32 values as their shortest decimals,
        `status` as its code), ready for JSON."""
        out: dict[str, list[Any]] = {}
        for name in SWEEP_DTYPE.names:
            column = self.records[name]
            if name in _FLOAT32_FIELDS:
                out[name] = arrays.shortest(column)
            else:
                out[name] = column.tolist()
        return out

    def __repr__(self) -> str:
        counts = {s.name: int((self.records["status"] == s).sum()) for s in Status}
        shown = ", ".join(f"{name}={count}" for name, count in counts.items() if count)
        return f"Sweep({len(self)} formations: {shown or 'none'})"

    def _repr_html_(self) -> str:
        counts = [(s.name, int((self.records["status"] == s).sum())) for s in Status]
        rows = "".join(f"<tr><td>{name}</td><td>{count}</td></tr>" for name, count in counts)
        return (f"<p>Sweep of {len(self)} formations</p><table><thead><tr><th>status</th>"
                f"<th>formations</th></tr></thead><tbody>{rows}</tbody></table>")

