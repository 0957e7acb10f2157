"""Output files that never harm what is already there.

- A regular file, or a path that does not exist yet, is written beside the target under a
  temporary name and renamed onto it: it appears complete or not at all.
- A symbolic link is followed: its final target is replaced in that way and the link stays. A
  link that loops is refused.
- A FIFO, a character or block device, a socket or any other special file is opened and
  written directly; it is never replaced by a regular file. Writers that must seek (pictures)
  write to a temporary file elsewhere that is then copied into it.
- `-` stands for standard output (text only).
- An output that names the same regular file as an input, or as another output, is refused
  before any work (`check_distinct`).
"""

from __future__ import annotations

import contextlib
import errno
import os
import shutil
import signal
import stat
import sys
import tempfile
import threading
from pathlib import Path
from typing import Any, Iterator, Sequence, TextIO

STDOUT = "-"


class OutputError(Exception):
    """An output file that cannot be written; str() names the file and the reason."""


def _reason(path: str | Path, error: OSError) -> OutputError:
    return OutputError(f"{path}: {(error.strerror or str(error)).lower()}")


def _resolved(path: str | Path) -> Path:
    """The file that writing to `path` changes: a symbolic link's final target."""
    target = Path(path)
    try:
        os.stat(target)
    except OSError as error:
        if error.errno == errno.ELOOP:
            raise OutputError(f"{path}: symbolic link loop") from None
    except ValueError:
        raise OutputError(f"{path}: not a usable file name") from None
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


def _regular_file(path: str) -> tuple[int, int] | None:
    """The device and inode of the regular file that `path` names through any links."""
    try:
        status = os.stat(path)
    except (OSError, ValueError):
        return None
    return (status.st_dev, status.st_ino) if stat.S_ISREG(status.st_mode) else None


def check_distinct(outputs: Sequence[tuple[str, str]], inputs: Sequence[tuple[str, str]]) -> None:
    """Refuses an output that would replace an input or another output.

    Each item is (what, path): the option that named it and the path. Files are compared by
    device and inode, so a hard link, a symbolic link or another spelling of the same path is
    the same file. Special files (a terminal, /dev/null) may serve as input and output.
    """
    taken: dict[Any, tuple[str, str]] = {}
    for what, path in inputs:
        identity = _regular_file(path)
        if identity is not None:
            taken.setdefault(identity, (f"the input {what}", path))
    for what, path in outputs:
        if path == STDOUT:
            continue
        target = _resolved(path)
        if _special(target):
            continue
        identity = _regular_file(str(target)) or ("new", os.path.abspath(target))
        if identity in taken:
            owner, other = taken[identity]
            same = "" if other == path else f" ({other})"
            raise OutputError(f"{path}: {what} names the same file as {owner}{same}; "
                              f"refusing to overwrite it")
        taken[identity] = (f"the output {what}", path)


def check_writable(path: str | Path, allow_stdout: bool = True) -> None:
    """Fails early, before a long computation, when `path` cannot be written.

    A new or regular file is probed by creating (and removing) a temporary file beside it,
    which also finds directories that only look writable (such as /proc to root).
    """
    if str(path) == STDOUT:
        if not allow_stdout:
            raise OutputError(f"{path}: this output cannot go to standard output; give a file")
        if sys.stdout is None:
            raise OutputError("standard output is closed")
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
    with _interrupts_held():
        try:
            handle, probe = tempfile.mkstemp(prefix=f".{target.name}.", suffix=".probe",
                                             dir=directory)
        except OSError as error:
            raise _reason(path, error) from None
        os.close(handle)
        os.unlink(probe)


@contextlib.contextmanager
def _interrupts_held() -> Iterator[None]:
    """Holds back the signals whose handlers raise (Ctrl-C's KeyboardInterrupt, the command
    line's Terminated) while a temporary file is created and its name kept: raised in between,
    the exception would leave a file that nobody knows to remove. A signal that came meanwhile
    is raised again when the block ends, and its handler runs then."""
    if threading.current_thread() is not threading.main_thread():
        yield  # handlers run in the main thread only: nothing can interrupt this one
        return
    caught: list[int] = []
    previous: dict[int, Any] = {}

    def hold(signum: int, frame: Any) -> None:
        if signum not in caught:
            caught.append(signum)

    try:
        for name in ("SIGINT", "SIGTERM", "SIGHUP"):
            number = getattr(signal, name, None)
            handler = None if number is None else signal.getsignal(number)
            if callable(handler):
                previous[number] = handler  # kept before the swap, so it is always restored
                signal.signal(number, hold)
        yield
    finally:
        for number, handler in previous.items():
            signal.signal(number, handler)
        for number in caught:
            signal.raise_signal(number)


def _umask() -> int:
    mask = os.umask(0)
    os.umask(mask)
    return mask


@contextlib.contextmanager
def atomic_path(path: str | Path, seeks: bool = False) -> Iterator[str]:
    """A path to write the output to; when the block ends, the output is in place.

    For a new or regular file (or a link to one) that is a temporary file beside the final
    target, renamed onto it; if the block raises, it is removed and the target is left as it
    was. For a special file it is the file itself, or, when the writer `seeks`, a temporary
    file in the system's temporary directory whose bytes are then copied into it.
    """
    target = _resolved(path)
    if _special(target) and not seeks:
        yield str(target)
        return
    special = _special(target)
    temporary = None
    try:
        with _interrupts_held():
            try:
                handle, temporary = tempfile.mkstemp(
                    prefix=f".{target.name}.", suffix=f".tmp{target.suffix}",
                    dir=None if special else target.parent
                )
            except OSError as error:
                raise _reason(path, error) from None
            os.close(handle)
        if special:
            yield temporary
            with open(temporary, "rb") as source, open(target, "wb") as sink:
                shutil.copyfileobj(source, sink)
            os.unlink(temporary)
            return
        mode = 0o666 & ~_umask()
        with contextlib.suppress(OSError):
            mode = stat.S_IMODE(target.stat().st_mode)  # a replaced file keeps its mode
        yield temporary
        os.chmod(temporary, mode)
        os.replace(temporary, target)
    except BaseException:
        if temporary is not None:
            with contextlib.suppress(OSError):
                os.unlink(temporary)
        raise


@contextlib.contextmanager
def open_text(path: str | Path) -> Iterator[TextIO]:
    """A text stream to `path`, written as above; `-` is standard output.

    Whatever is written to standard output or a special file goes out as it is written; a
    file appears when the block ends without an exception. A failed write is an OutputError,
    except a reader that went away (BrokenPipeError), which the caller ends quietly.
    """
    try:
        if str(path) == STDOUT:
            if sys.stdout is None:
                raise OutputError("standard output is closed")
            yield sys.stdout
            sys.stdout.flush()
            return
        with atomic_path(path) as destination:
            with open(destination, "w", encoding="utf-8", newline="") as stream:
                yield stream
    except BrokenPipeError:
        raise
    except OSError as error:
        raise _reason("standard output" if str(path) == STDOUT else path, error) from None


def write_text(path: str | Path, text: str) -> None:
    """Writes `text` to `path` as above; `-` writes it to standard output."""
    with open_text(path) as stream:
        stream.write(text)
