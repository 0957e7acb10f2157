"""Plain-text tables with aligned columns."""

from __future__ import annotations

from typing import Any, Sequence

import numpy as np


def decimal(value: Any) -> str:
    """A float32 value as the shortest decimal that reads back as the same float32 ("1.2")."""
    return f"{float(str(np.float32(value))):.9g}"  # the shortest has at most 9 digits


def table(headers: Sequence[str], rows: Sequence[Sequence[str]], numeric: Sequence[bool]) -> str:
    """Columns padded to their widest cell; numeric columns right-aligned."""
    widths = [max([len(h)] + [len(r[i]) for r in rows]) for i, h in enumerate(headers)]

    def line(cells: Sequence[str]) -> str:
        padded = [
            c.rjust(w) if right else c.ljust(w) for c, w, right in zip(cells, widths, numeric)
        ]
        return "  ".join(padded).rstrip()

    return "\n".join([line(headers)] + [line(r) for r in rows])
