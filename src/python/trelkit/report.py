"""Text and JSON renderings of solved problems: aligned tables and plain JSON documents."""

from __future__ import annotations

import json
import math
from typing import Any, Sequence

import numpy as np

from _trelkit import TrelError

from . import arrays
from .results import Equilibria
from .tables import table


def number(value: Any) -> float:
    """A float32 value as the shortest decimal that reads back as the same float32."""
    return float(arrays.shortest(value))


def numbers(values: Any) -> list[float]:
    return list(arrays.shortest(np.ravel(values)))


def _standard(value: Any) -> Any:
    """`value` with every NaN or infinity as None: standard JSON has no literal for them."""
    if isinstance(value, float) and not math.isfinite(value):
        return None
    if isinstance(value, list):
        return [_standard(v) for v in value]
    if isinstance(value, dict):
        return {k: _standard(v) for k, v in value.items()}
    return value


def dumps(value: Any, indent: int = 2, level: int = 0) -> str:
    """JSON with objects and nested lists one item a line, and lists of plain values inline.

    A value that is not a finite number is written as null."""
    if level == 0:
        value = _standard(value)
    pad, inner = " " * (indent * level), " " * (indent * (level + 1))
    if isinstance(value, dict) and value:
        items = [f"{inner}{json.dumps(k)}: {dumps(v, indent, level + 1)}" for k, v in value.items()]
        return "{\n" + ",\n".join(items) + f"\n{pad}}}"
    if isinstance(value, list) and any(isinstance(v, (list, dict)) for v in value):
        items = [f"{inner}{dumps(v, indent, level + 1)}" for v in value]
        return "[\n" + ",\n".join(items) + f"\n{pad}]"
    return json.dumps(value, allow_nan=False)


def _fixed(value: float) -> str:
    return f"{value:.4f}"


def path_table(
    times: Sequence[float],
    positions: Sequence[np.ndarray],
    taut_cables: Sequence[Sequence[int]],
    errors: Sequence[str | None],
    every: int,
) -> str:
    """A compact table of a tracked object path: every `every`-th step, the last one, and each
    failed step with its message."""
    headers = ["step", "t", "x", "y", "z", "taut cables"]
    rows = []
    last = len(positions) - 1
    for step, position in enumerate(positions):
        error = errors[step]
        if error is None and step % every != 0 and step != last:
            continue
        cells = [str(step), f"{times[step]:.3f}"]
        if error is None:
            cells += [_fixed(float(v)) for v in position]
            cells.append(" ".join(map(str, taut_cables[step])))
        else:
            cells += ["", "", "", f"failed: {error}"]
        rows.append(cells)
    return table(headers, rows, [True, True, True, True, True, False])


def branch_table(found: Equilibria) -> str:
    """One row per branch (po x, y in the formation's coordinates, z above the floor; vo in the
    sheet's), the selected one marked '*', tensions when a weight was given."""
    hold = np.float32(found.hold_height)
    lines = [f"{found.robot_count} robots, holding height {number(hold):g}"]
    headers = ["", "branch", "stable", "taut cables"]
    headers += ["po x", "po y", "po z", "depth", "vo x", "vo y", "multipliers"]
    numeric = [False, True, False, False] + [True] * 6 + [False]
    if found.weight is not None:
        headers.append(f"tensions (weight {found.weight:g})")
        numeric.append(False)
    rows = []
    for branch in found.branches:
        po, vo = branch.po, branch.vo
        row = (
            ["*" if branch.index == found.selected_index else "", str(branch.index)]
            + ["yes" if branch.stable else "no", " ".join(str(c) for c in branch.taut_cables)]
            + [_fixed(v) for v in (po[0], po[1], po[2], branch.depth, vo[0], vo[1])]
            + [" ".join(f"{v:+.4f}" for v in branch.multipliers)]
        )
        if branch.tension is not None:
            row.append(" ".join(f"{v:.4g}" for v in branch.tension))
        rows.append(row)
    if rows:
        lines.append(table(headers, rows, numeric))
    stable = len(found.stable)
    count = len(found.branches)
    summary = f"{count} branch{'' if count == 1 else 'es'}, {stable} stable"
    if found.selected_index is not None:
        ref = ", ".join(f"{v:g}" for v in numbers(found.reference))
        summary += f"; * marks the stable branch nearest to ({ref})"
    lines.append(summary)
    lines.append(f"closest pair: {found.margin.describe()}")
    return "\n".join(lines)


def solve_json(found: Equilibria, error: TrelError | None) -> dict[str, Any]:
    """The command line's JSON document of a solve: `Equilibria.to_dict()` and the engine's
    error (None on success), with its kind, message and notes."""
    doc = found.to_dict()
    doc["error"] = None if error is None else {
        "kind": type(error).__name__, "message": str(error),
        "notes": list(getattr(error, "__notes__", []))}
    return doc
