"""Output files that never harm what is already there.

- A regular file, or a path that does not exist yet, is written beside the target under a
  temporary name and renamed onto it: it appears complete or not at all.
- A symbolic link is followed: its final target is replaced in that way and the link stays.
- A FIFO, a character or block device, a socket or any other special file is opened and
  written directly; it is never replaced by a regular file.
- `-` stands for standard output (text only).
"""

from __future__ import annotations

import contextlib
import os
import stat
import sys
import tempfile
from pathlib import Path
from typing import Iterator

STDOUT = "-"


class OutputError(Exception):
    """An output file that cannot be written; str() names the file and the reason."""


def _reason(path: str | Path, error: OSError) -> OutputError:
    return OutputError(f"{path}: {(error.strerror or str(error)).lower()}")


def _resolved(path: str | Path) -> Path:
    """The file that writing to `path` changes: a symbolic link's final target."""
    target = Path(path)
    if target.is_symlink():
        return Path(os.path.realpath(target))
    return target


def _special(target: Path) -> bool:
    """Whether `target` exists and is neither a regular file nor a directory."""
    try:
        mode = target.stat().st_mode
    except OSError:
        return False
    return not stat.S_ISREG(mode) and not stat.S_ISDIR(mode)


def check_writable(path: str | Path, allow_stdout: bool = True) -> None:
    """Fails early, before a long computation, when `path` cannot be written.

    A new or regular file is probed by creating (and removing) a temporary file beside it,
    which also finds directories that only look writable (such as /proc to root).
    """
    if str(path) == STDOUT:
        if not allow_stdout:
            raise OutputError(f"{path}: this output cannot go to standard output; give a file")
        return
    target = _resolved(path)
    if target.is_dir():
        raise OutputError(f"{path}: is a directory")
    if _special(target):
        if not os.access(target, os.W_OK):
            raise OutputError(f"{path}: permission denied")
        return
    directory = target.parent
    if not directory.is_dir():
        raise OutputError(f"{path}: no such directory {str(directory)!r}")
    try:
        handle, probe = tempfile.mkstemp(prefix=f".{target.name}.", suffix=".probe",
                                         dir=directory)
    except OSError as error:
        raise _reason(path, error) from None
    os.close(handle)
    os.unlink(probe)


def _umask() -> int:
    mask = os.umask(0)
    os.umask(mask)
    return mask


@contextlib.contextmanager
def atomic_path(path: str | Path) -> Iterator[str]:
    """A path to write the output to; when the block ends, the output is in place.

    For a new or regular file (or a link to one) that is a temporary file beside the final
    target, renamed onto it; if the block raises, it is removed and the target is left as it
    was. For a special file it is the file itself.
    """
    target = _resolved(path)
    if _special(target):
        yield str(target)
        return
    try:
        handle, temporary = tempfile.mkstemp(
            prefix=f".{target.name}.", suffix=f".tmp{target.suffix}", dir=target.parent
        )
    except OSError as error:
        raise _reason(path, error) from None
    os.close(handle)
    try:
        mode = 0o666 & ~_umask()
        with contextlib.suppress(OSError):
            mode = stat.S_IMODE(target.stat().st_mode)  # a replaced file keeps its mode
        yield temporary
        os.chmod(temporary, mode)
        os.replace(temporary, target)
    except BaseException:
        with contextlib.suppress(OSError):
            os.unlink(temporary)
        raise


def write_text(path: str | Path, text: str) -> None:
    """Writes `text` to `path` as above; `-` writes it to standard output."""
    if str(path) == STDOUT:
        sys.stdout.write(text)
        sys.stdout.flush()
        return
    try:
        with atomic_path(path) as destination:
            with open(destination, "w", encoding="utf-8", newline="") as stream:
                stream.write(text)
    except OSError as error:
        raise _reason(path, error) from None
