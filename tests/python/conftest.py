"""Puts the build's python directory (the module _trelkit and the package trelkit) on sys.path.

ctest sets TRELKIT_PYTHONPATH; to run pytest by hand, set it to <build dir>/python.
"""

import os
import sys

_build_python_dir = os.environ.get("TRELKIT_PYTHONPATH")
if _build_python_dir:
    sys.path.insert(0, _build_python_dir)

try:
    import _trelkit  # noqa: F401
except ImportError as error:  # pragma: no cover - a setup problem, not a test failure
    raise ImportError(
        "cannot import _trelkit: set TRELKIT_PYTHONPATH to the build's python directory"
    ) from error
