"""How the command line ends when it is stopped or its output fails.

SIGTERM and SIGHUP are turned into an exception, as Ctrl-C is, so that temporary files are
removed on the way out; standard output that has failed is pointed at /dev/null so that the
interpreter's own flush at exit adds no second message.
"""

from __future__ import annotations

import contextlib
import os
import signal
import sys
import threading
from typing import Any, Iterator


class Terminated(KeyboardInterrupt):
    """SIGTERM or SIGHUP, raised where Python next runs so that the run ends as on Ctrl-C."""

    def __init__(self, signum: int) -> None:
        super().__init__(signal.Signals(signum).name)
        self.signum = signum


@contextlib.contextmanager
def termination_as_interrupt() -> Iterator[None]:
    """SIGTERM and SIGHUP raise Terminated while the block runs (in the main thread, where
    their handlers were left at the default)."""
    installed: dict[int, Any] = {}
    if threading.current_thread() is threading.main_thread():
        def terminate(signum: int, frame: Any) -> None:
            raise Terminated(signum)

        for name in ("SIGTERM", "SIGHUP"):
            number = getattr(signal, name, None)
            if number is not None and signal.getsignal(number) == signal.SIG_DFL:
                installed[number] = signal.signal(number, terminate)
    try:
        yield
    finally:
        for number, previous in installed.items():
            signal.signal(number, previous)


def detach_stdout() -> None:
    """After standard output failed, points it at /dev/null so that the interpreter's flush at
    exit neither fails again nor adds its own message."""
    with contextlib.suppress(OSError, ValueError, AttributeError):
        stdout_fd = sys.stdout.fileno()
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, stdout_fd)
        os.close(null)


def first_line(error: BaseException) -> str:
    """The first line of an exception's message, or its type's name when it has none."""
    text = str(error).strip()
    return text.splitlines()[0] if text else type(error).__name__


def out_of_memory(error: MemoryError) -> str:
    """One line for a MemoryError, whether or not it says why."""
    reason = first_line(error)
    if reason.startswith("out of memory"):
        return reason
    return "out of memory" + ("" if reason == "MemoryError" else f": {reason}")
