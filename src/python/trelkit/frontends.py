"""The notes of the library's errors, shown in an IPython shell that does not show notes.

The layer explains a refused formation in a note on the exception (which pair of robots is
overstretched, which sets were tried). Plain Python prints notes under the traceback; IPython
before notes support drops them. Imported inside such a shell, trelkit adds a handler for its
own errors that prints the usual traceback followed by the notes, unless the shell already has
a handler of its own.
"""

from __future__ import annotations

import sys
from typing import Any

from _trelkit import TrelError


def _with_notes(shell: Any, etype: type, value: BaseException, tb: Any,
                tb_offset: int | None = None) -> list[str]:
    """The shell's traceback, followed by the exception's notes when it left them out."""
    lines = shell.InteractiveTB.structured_traceback(etype, value, tb, tb_offset=tb_offset)
    shown = "\n".join(lines)
    missing = [note for note in getattr(value, "__notes__", ()) if note not in shown]
    lines = list(lines) + missing
    shell._showtraceback(etype, value, lines)
    return lines


def install(shell: Any = None) -> bool:
    """Installs the handler into `shell` (by default the running IPython shell, if any);
    whether it was installed."""
    if shell is None:
        ipython = sys.modules.get("IPython")
        get = getattr(ipython, "get_ipython", None)
        shell = get() if get is not None else None
    if shell is None or not hasattr(shell, "set_custom_exc"):
        return False
    if getattr(shell, "custom_exceptions", ()):
        return False  # the user's own handler comes first
    shell.set_custom_exc((TrelError,), _with_notes)
    return True
