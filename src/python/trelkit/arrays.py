"""Array-like arguments turned into the exact float32 arrays the native classes accept.

The native classes take only C-contiguous, native-order ``float32`` arrays. Here lists, tuples,
``float64``, integer and non-contiguous arrays are converted once, with messages that name the
argument. Values are rounded to the nearest ``float32`` as the native module would store them;
a finite value too large for ``float32`` is refused instead of silently becoming infinite.
Coordinates, the holding height, the weight and the step must be finite, as the command line
requires of its files; a masked array is taken only when nothing in it is masked.
"""

from __future__ import annotations

import numbers
from typing import Any

import numpy as np

FLOAT32_MAX = float(np.finfo(np.float32).max)


def real_array(name: str, value: Any) -> np.ndarray:
    """A C-contiguous float32 array of any shape from anything array-like and real."""
    if np.ma.isMaskedArray(value) and np.ma.getmaskarray(value).any():
        raise ValueError(f"{name} is a masked array with masked entries: fill or drop them first")
    try:
        array = np.asarray(value)
    except (ValueError, TypeError) as error:  # ragged nesting
        raise ValueError(f"{name} is not a regular array of numbers: {error}") from None
    if array.dtype == np.bool_ or not (
        np.issubdtype(array.dtype, np.integer) or np.issubdtype(array.dtype, np.floating)
    ):
        raise TypeError(f"{name} must hold real numbers; got an array of dtype {array.dtype}")
    wide = array.astype(np.float64)
    too_large = np.isfinite(wide) & (np.abs(wide) > FLOAT32_MAX)
    if too_large.any():
        raise ValueError(f"{name} holds {float(wide[too_large][0])!r}, beyond the float32 range")
    # Aligned too: an array unpickled from out-of-band buffers (a Dask worker's) may not be.
    return np.require(array, dtype=np.float32, requirements=("C", "A"))


def finite_array(name: str, value: Any) -> np.ndarray:
    """`real_array`, refusing NaN and infinite entries with the place of the first one."""
    array = real_array(name, value)
    bad = ~np.isfinite(array)
    if bad.any():
        where = np.unravel_index(int(np.argmax(bad)), array.shape)
        place = "".join(f"[{int(i)}]" for i in where)
        raise ValueError(f"{name}{place} is {float(array[where])!r}, not a finite number")
    return array


def planar_points(name: str, value: Any, count: int | None = None) -> np.ndarray:
    """An (n, 2) float32 array; `count`, when given, is the number of points required."""
    points = finite_array(name, value)
    if points.ndim != 2 or points.shape[1] != 2:
        raise ValueError(f"{name} must have shape (n, 2); got {points.shape}")
    if count is not None and len(points) != count:
        raise ValueError(f"{name} must have {count} points, one per robot; got {len(points)}")
    return points


def spatial_point(name: str, value: Any) -> np.ndarray:
    """A (3,) float32 array."""
    point = finite_array(name, value)
    if point.shape != (3,):
        raise ValueError(f"{name} must have shape (3,); got {point.shape}")
    return point


def velocities(value: Any, count: int) -> np.ndarray:
    """An (n, 2) float32 array; one (vx, vy) pair is given to every robot."""
    velocity = finite_array("velocity", value)
    if velocity.shape == (2,):
        return np.ascontiguousarray(np.broadcast_to(velocity, (count, 2)))
    if velocity.ndim != 2 or velocity.shape[1] != 2:
        raise ValueError(f"velocity must have shape (2,) or (n, 2); got {velocity.shape}")
    return velocity


def formation_stack(value: Any) -> np.ndarray:
    """A (k, n, 2) float32 array: k formations, one after the other."""
    stack = finite_array("formations", value)
    if stack.ndim != 3 or stack.shape[2] != 2:
        raise ValueError(f"formations must have shape (k, n, 2); got {stack.shape}")
    return stack


def real_number(name: str, value: Any) -> float:
    """A real number (int, float or NumPy scalar, not bool), as a Python float."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a real number; got {type(value).__name__}")
    number = float(value)
    if np.isfinite(number) and abs(number) > FLOAT32_MAX:
        raise ValueError(f"{name} {number!r} is beyond the float32 range")
    return number


def positive_number(name: str, value: Any) -> float:
    """A finite real number that stays above 0 when rounded to float32."""
    number = real_number(name, value)
    if not (np.isfinite(number) and np.float32(number) > 0):
        raise ValueError(f"{name} must be a positive finite number; got {number!r}")
    return number


def holding_height(value: Any) -> float:
    """The holding height as a Python float (the native class rounds it to float32)."""
    return positive_number("hold_height", value)


def weight(value: Any) -> float | None:
    """The object's weight: None (no tensions), or a finite number, 0 or more."""
    if value is None:
        return None
    number = real_number("weight", value)
    if not (np.isfinite(number) and number >= 0):
        raise ValueError(f"weight must be a finite number, 0 or more; got {number!r}")
    return number


def shortest(values: Any) -> Any:
    """Float32 values as the shortest decimals that read back as the same float32 values:
    a Python float for a scalar, nested lists for an array (NaN stays NaN)."""
    array = np.asarray(values, dtype=np.float32)
    # Read back by Python's float(), not by NumPy's cast from strings: that cast drops an
    # exception raised while it runs, so Ctrl-C or SIGTERM arriving then would be lost.
    decimals = [float(text) for text in array.ravel().astype(str).tolist()]
    return np.array(decimals, dtype=np.float64).reshape(array.shape).tolist()
