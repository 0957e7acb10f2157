"""A one-line progress bar on a terminal or in a notebook, for runs long enough to need one.

It draws only when the stream is a terminal or a Jupyter kernel's output (whose frontends
redraw a line on a carriage return as terminals do) and the run has already taken a moment,
and at most a few times a second; messages printed through it clear the bar first.
"""

from __future__ import annotations

import sys
import time
from typing import TextIO

_DELAY = 0.5  # seconds before the bar first appears
_INTERVAL = 0.1  # seconds between redraws
_WIDTH = 30


class ProgressBar:
    def __init__(self, label: str, stream: TextIO | None = None) -> None:
        self._label = label
        self._stream = stream if stream is not None else sys.stderr
        self._enabled = _is_terminal(self._stream)
        self._start = time.monotonic()
        self._last_draw = 0.0
        self._shown = False

    def __call__(self, done: int, total: int) -> None:
        if not self._enabled or total <= 0:
            return
        now = time.monotonic()
        if now - self._start < _DELAY or (now - self._last_draw < _INTERVAL and done < total):
            return
        self._last_draw = now
        filled = _WIDTH * done // total
        bar = "#" * filled + "." * (_WIDTH - filled)
        self._stream.write(f"\r{self._label} [{bar}] {done}/{total}")
        self._stream.flush()
        self._shown = True

    def message(self, text: str) -> None:
        """Prints a line of text above the bar."""
        self.clear()
        print(text, file=self._stream)

    def clear(self) -> None:
        if self._shown:
            self._stream.write("\r" + " " * (len(self._label) + _WIDTH + 30) + "\r")
            self._stream.flush()
            self._shown = False

    def __enter__(self) -> ProgressBar:
        return self

    def __exit__(self, *exc: object) -> None:
        self.clear()


def _is_terminal(stream: TextIO) -> bool:
    if type(stream).__module__.startswith("ipykernel."):
        return True  # a notebook's output stream
    try:
        return stream.isatty()
    except (AttributeError, ValueError):
        return False
