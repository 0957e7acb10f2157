"""Ctrl-C in the main process alone (Jupyter's interrupt, `kill -INT`) stops a parallel sweep.

The workers of `solve_many(processes=N)` ignore SIGINT; the main process, on
KeyboardInterrupt, drops the chunks not yet started and terminates the running ones, which
would otherwise run their updates to the end (minutes for 1,000 robots) before the pool let go.
On the caller's own executor, the chunks not yet started are cancelled.
"""

import concurrent.futures
import os
import signal
import subprocess
import sys
import textwrap
import time

import numpy as np
import pytest
import trelkit
from trel_fixtures import QUAD_HOLD_HEIGHT, QUAD_SHEET, drawn_in

PACKAGE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(trelkit.__file__)))

# Four formations of 1,000 robots in general position (an uneven ring drawn in to 0.8, each
# robot moved by under a tenth of its nearest neighbour's distance, so every pair stays
# feasible): each update takes minutes, far beyond the deadline.
SWEEP = textwrap.dedent("""
    import numpy as np
    import trelkit

    rng = np.random.default_rng(1)
    n = 1000
    angles = np.sort(rng.uniform(0, 2 * np.pi, n))
    radius = rng.uniform(0.9, 1.1, n)
    sheet = np.stack([radius * np.cos(angles), radius * np.sin(angles)], axis=1)
    apart = np.linalg.norm(sheet[:, None] - sheet[None], axis=2)
    np.fill_diagonal(apart, np.inf)
    stack = []
    for _ in range(4):
        noise = rng.normal(size=(n, 2))
        noise *= (0.08 * apart.min(axis=1) / np.linalg.norm(noise, axis=1))[:, None]
        stack.append(0.8 * sheet + noise)
    print("solving", flush=True)
    trelkit.solve_many(1.0, sheet.astype(np.float32), np.float32(stack), processes=2)
""")
DEADLINE = 2.0


def children(pid):
    """The processes whose parent is `pid`, read from /proc."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == pid:
                found.append(int(entry))
    return found


def descendants(pid):
    """Every process below `pid`: where the start method is forkserver (Python 3.14's default
    on Linux) the pool's workers are the fork server's children, not the parent's."""
    found, todo = [], [pid]
    while todo:
        for child in children(todo.pop()):
            found.append(child)
            todo.append(child)
    return found


def running(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


@pytest.mark.skipif(not os.path.isdir("/proc/self"), reason="reads processes from /proc")
def test_sigint_to_the_parent_alone_ends_the_sweep_and_its_workers():
    env = dict(os.environ, PYTHONPATH=PACKAGE_DIR)
    parent = subprocess.Popen([sys.executable, "-c", SWEEP], env=env, text=True,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    workers = []
    try:
        assert parent.stdout.readline() == "solving\n"
        give_up = time.monotonic() + 60
        while len(workers := descendants(parent.pid)) < 2 and time.monotonic() < give_up:
            time.sleep(0.05)
        assert len(workers) >= 2, workers
        time.sleep(1.0)  # both workers deep in their first update, two chunks waiting
        workers = descendants(parent.pid)  # the workers, and the start method's helpers
        assert parent.poll() is None and all(running(w) for w in workers)

        os.kill(parent.pid, signal.SIGINT)
        pressed = time.monotonic()
        parent.wait(timeout=30)
        assert time.monotonic() - pressed < DEADLINE
        # A fork server or resource tracker leaves once it reads the parent's end.
        while any(running(w) for w in workers) and time.monotonic() - pressed < DEADLINE:
            time.sleep(0.05)
    finally:
        left = [w for w in workers if running(w)]
        if parent.poll() is None:
            parent.kill()
            parent.wait()
        for worker in left:  # orphans of a failed run would go on for minutes
            os.kill(worker, signal.SIGKILL)
    assert not left, f"workers {left} still ran after the sweep ended"
    assert parent.returncode == -signal.SIGINT  # an uncaught KeyboardInterrupt
    assert "KeyboardInterrupt" in parent.stderr.read()


class Idle(concurrent.futures.Executor):
    """An executor whose workers are all busy: what is submitted waits."""

    def __init__(self):
        self.futures = []

    def submit(self, fn, /, *args, **kwargs):
        self.futures.append(concurrent.futures.Future())
        return self.futures[-1]


@pytest.mark.skipif(not hasattr(signal, "setitimer"), reason="needs signal.setitimer")
def test_ctrl_c_cancels_the_chunks_waiting_on_the_callers_executor():
    stack = np.stack([drawn_in(QUAD_SHEET, 0.8 + 0.01 * k) for k in range(6)])
    executor = Idle()

    def press_ctrl_c(signum, frame):
        raise KeyboardInterrupt

    previous = signal.signal(signal.SIGALRM, press_ctrl_c)
    try:
        signal.setitimer(signal.ITIMER_REAL, 0.1)
        with pytest.raises(KeyboardInterrupt):
            trelkit.solve_many(QUAD_HOLD_HEIGHT, QUAD_SHEET, stack, executor=executor,
                               chunk_size=1)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    assert len(executor.futures) == 6 and all(f.cancelled() for f in executor.futures)
