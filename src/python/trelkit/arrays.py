"""Array-like arguments turned into the exact float32 arrays the native classes accept.

The native classes take only C-contiguous, native-order ``float32`` arrays. Here lists, tuples,
``float64``, integer and non-contiguous arrays are converted once, with messages that name the
argument. Values are rounded to the nearest ``float32`` as the native module would store them;
a finite value too large for ``float32`` is refused instead of silently becoming infinite.
"""

from __future__ import annotations

import numbers
from typing import Any

import numpy as np

_FLOAT32_MAX = float(np.finfo(np.float32).max)


def real_array(name: str, value: Any) -> np.ndarray:
    """A C-contiguous float32 array of any shape from anything array-like and real."""
    try:
        array = np.asarray(value)
    except (ValueError, TypeError) as error:  # ragged nesting
        raise ValueError(f"{name} is not a regular array of numbers: {error}") from None
    if array.dtype == np.bool_ or not (
        np.issubdtype(array.dtype, np.integer) or np.issubdtype(array.dtype, np.floating)
    ):
        raise TypeError(f"{name} must hold real numbers; got an array of dtype {array.dtype}")
    wide = array.astype(np.float64)
    too_large = np.isfinite(wide) & (np.abs(wide) > _FLOAT32_MAX)
    if too_large.any():
        raise ValueError(f"{name} holds {wide[too_large][0]!r}, beyond the float32 range")
    return np.ascontiguousarray(array, dtype=np.float32)


def planar_points(name: str, value: Any, count: int | None = None) -> np.ndarray:
    """An (n, 2) float32 array; `count`, when given, is the number of points required."""
    points = real_array(name, value)
    if points.ndim != 2 or points.shape[1] != 2:
        raise ValueError(f"{name} must have shape (n, 2); got {points.shape}")
    if count is not None and len(points) != count:
        raise ValueError(f"{name} must have {count} points, one per robot; got {len(points)}")
    return points


def spatial_point(name: str, value: Any) -> np.ndarray:
    """A (3,) float32 array."""
    point = real_array(name, value)
    if point.shape != (3,):
        raise ValueError(f"{name} must have shape (3,); got {point.shape}")
    return point


def velocities(value: Any, count: int) -> np.ndarray:
    """An (n, 2) float32 array; one (vx, vy) pair is given to every robot."""
    velocity = real_array("velocity", value)
    if velocity.shape == (2,):
        return np.ascontiguousarray(np.broadcast_to(velocity, (count, 2)))
    if velocity.ndim != 2 or velocity.shape[1] != 2:
        raise ValueError(f"velocity must have shape (2,) or (n, 2); got {velocity.shape}")
    return velocity


def formation_stack(value: Any) -> np.ndarray:
    """A (k, n, 2) float32 array: k formations, one after the other."""
    stack = real_array("formations", value)
    if stack.ndim != 3 or stack.shape[2] != 2:
        raise ValueError(f"formations must have shape (k, n, 2); got {stack.shape}")
    return stack


def real_number(name: str, value: Any) -> float:
    """A real number (int, float or NumPy scalar, not bool), as a Python float."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a real number; got {type(value).__name__}")
    number = float(value)
    if np.isfinite(number) and abs(number) > _FLOAT32_MAX:
        raise ValueError(f"{name} {number!r} is beyond the float32 range")
    return number


def holding_height(value: Any) -> float:
    """The holding height as a Python float (the native class rounds it to float32)."""
    return real_number("hold_height", value)
