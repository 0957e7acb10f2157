"""Values the planner's modules share: tolerances, the reasons a target is out of reach,
checks of numbers and the way plans print them."""

from __future__ import annotations

import math
from typing import Any

import numpy as np

from . import arrays
from .tables import decimal

TOLERANCE = 1e-4  # how near the object must come to a target, as a fraction of the extent
PATH_TOLERANCE = 1e-3  # how near a simulated path must follow its plan, same unit
_MAX_PATH_STEPS = 100_000
_MAX_ITERATIONS = 200
_WORKSPACE_ITERATIONS = 60  # per grid point: a workspace is a survey, not a guarantee
_GOAL = 1e-5  # where the iteration stops, fraction of the extent (below TOLERANCE: rounding)
_STARTS = 8  # how many starting shapes a placement may try

TOO_DEEP = "too deep"
TOO_SHALLOW = "too shallow"
OFFSET_UNREACHABLE = "offset unreachable"


def _rotation(angle: float) -> np.ndarray:
    c, s = math.cos(angle), math.sin(angle)
    return np.array([[c, -s], [s, c]])


def _finite(name: str, value: Any) -> float:
    number = arrays.real_number(name, value)
    if not math.isfinite(number):
        raise ValueError(f"{name} must be a finite number; got {number!r}")
    return number


def _finite_pair(name: str, value: Any) -> np.ndarray:
    # The common cases in a control loop, without the general conversion's cost: two finite
    # numbers within the float32 range, rounded to float32 the same way. Everything else (and
    # every refusal) takes the general conversion.
    if type(value) in (tuple, list) and len(value) == 2 and all(
            type(v) in (float, int) and abs(v) <= arrays.FLOAT32_MAX for v in value):
        return np.array(value, dtype=np.float32).astype(np.float64)
    if (type(value) is np.ndarray and value.shape == (2,) and value.dtype.kind == "f"
            and abs(float(value[0])) <= arrays.FLOAT32_MAX
            and abs(float(value[1])) <= arrays.FLOAT32_MAX):
        return value.astype(np.float32).astype(np.float64)
    pair = arrays.real_array(name, value).astype(np.float64)
    if pair.shape != (2,) or not np.isfinite(pair).all():
        raise ValueError(f"{name} must be two finite numbers; got {value!r}")
    return pair


def _g(value: float) -> str:
    """A value computed in double precision from float32 ones, to about float32's precision."""
    return f"{float(value):.6g}"


def _point(values: Any) -> str:
    return "(" + ", ".join(_g(v) for v in values) + ")"


def _float32_point(values: Any) -> str:
    return "(" + ", ".join(decimal(v) for v in values) + ")"


def _fields_key(value: Any) -> tuple[Any, ...]:
    """A dataclass's fields as comparable, hashable values (arrays by shape and contents)."""
    key: list[Any] = []
    for name in value.__dataclass_fields__:
        item = getattr(value, name)
        if isinstance(item, np.ndarray):
            contents = tuple(item.ravel()) if item.dtype == object else item.tobytes()
            item = (item.shape, str(item.dtype), contents)
        key.append(item)
    return tuple(key)
