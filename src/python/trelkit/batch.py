"""`trelkit.solve_many`: one sheet, a stack of formations, the outcome of each as arrays.

Large sweeps can be spread over processes: pass `processes=N`, or any
`concurrent.futures.Executor` of your own (a process pool for speed; the native module holds
the interpreter lock while it solves, so threads do not run solves side by side). Ctrl-C (or
KeyboardInterrupt from the main process alone) ends a sweep at once: with `processes` its
workers are terminated, with an executor the chunks not yet started are cancelled.
"""

from __future__ import annotations

import concurrent.futures
import multiprocessing
import os
import signal
from typing import Any

import numpy as np

from _trelkit import (
    InfeasibleFormationError,
    NoSolutionError,
    NoStableSolutionError,
    TrelFk,
)

from . import arrays
from .explain import too_large
from .physics import depth as hanging_depth
from .results import blank_records, fill_branch_record
from .sweep import SWEEP_DTYPE, Status, Sweep


_STATUS_OF = {
    NoSolutionError: Status.NO_SOLUTION,
    NoStableSolutionError: Status.NO_STABLE_SOLUTION,
    InfeasibleFormationError: Status.INFEASIBLE_FORMATION,
}


def _solve_chunk(hold_height: float, sheet: np.ndarray, formations: np.ndarray,
                 references: np.ndarray) -> np.ndarray:
    """Solves formations one after the other with one engine (runs in worker processes)."""
    # Arrays that travelled to a worker (a Dask cluster's, say) may arrive read-only views
    # of a received buffer, not aligned: the core takes aligned, C-contiguous float32 only.
    sheet = np.require(sheet, np.float32, ["C", "A"])
    references = np.require(references, np.float32, ["C", "A"])
    engine = TrelFk(hold_height, sheet)
    out = blank_records(len(formations), SWEEP_DTYPE)
    for k, formation in enumerate(formations):
        record = out[k]
        try:
            cache = engine.update_stable_solutions(np.require(formation, np.float32, ["C", "A"]))
        except MemoryError:
            raise MemoryError(too_large(len(sheet))) from None
        except (InfeasibleFormationError, NoSolutionError, NoStableSolutionError) as error:
            record["status"] = _STATUS_OF[type(error)]
            cache = engine.solutions
            record["all_count"], record["stable_count"] = cache.all_count(), 0
            continue
        record["all_count"], record["stable_count"] = cache.all_count(), cache.stable_count()
        index = cache.closest_stable_to(references[k])
        branch = cache.solutions[index]
        po = branch.po
        fill_branch_record(record, index, branch.taut_cables, branch.lambda_values, po,
                           branch.vo, hanging_depth(hold_height, po))
    return out


# The most formations a chunk holds by default: a cluster of many workers gets enough chunks
# to share however few processors the caller's machine has, and a chunk stays well below a
# second of work for small teams (a few microseconds a formation).
_MAX_CHUNK = 10_000


def _default_chunk_size(count: int, processes: int | None,
                        executor: concurrent.futures.Executor | None) -> int:
    """About four chunks a worker; an executor of unknown size counts as one worker a local
    processor (a Dask client's executor, for one, does not say how many workers it has)."""
    workers = processes or getattr(executor, "_max_workers", None) or os.cpu_count() or 1
    return max(1, min(-(-count // (4 * workers)), _MAX_CHUNK))


def solve_many(hold_height: Any, sheet: Any, formations: Any, *, reference: Any = None,
               processes: int | None = None,
               executor: concurrent.futures.Executor | None = None,
               chunk_size: int | None = None) -> Sweep:
    """Solves every formation of a (k, n, 2) stack against one sheet.

    `reference` picks the stable branch reported per formation: None (the floor under each
    formation's centroid), one (x, y, z), or one per formation (k, 3), in the caller's
    coordinates. `processes` runs the solves in a process pool of that many workers (0: one
    per processor); `executor` uses the caller's executor instead, such as a Dask cluster's
    (`distributed.Client(...).get_executor()`), whose workers must import trelkit. Chunks
    hold `chunk_size` formations (default: about four a worker, at most 10,000). Results come
    back in the order of the formations either way.
    """
    if processes is not None and executor is not None:
        raise ValueError("give processes or executor, not both")
    height = float(np.float32(arrays.holding_height(hold_height)))
    sheet32 = arrays.planar_points("sheet", sheet)
    stack = arrays.formation_stack(formations)
    engine = TrelFk(height, sheet32)  # a sheet of fewer than 3 vertices fails here
    if stack.shape[1] != len(sheet32):  # the engine's own refusal, before any work
        engine.update_stable_solutions(np.zeros((stack.shape[1], 2), np.float32))
    references = _references(reference, stack)
    if processes is None and executor is None:
        return Sweep(_solve_chunk(height, sheet32, stack, references))
    if chunk_size is None:
        chunk_size = _default_chunk_size(len(stack), processes, executor)
    if chunk_size < 1:
        raise ValueError(f"chunk_size must be at least 1; got {chunk_size}")
    chunks = [(height, sheet32, stack[s:s + chunk_size], references[s:s + chunk_size])
              for s in range(0, len(stack), chunk_size)]
    if executor is not None:
        parts = _on_executor(executor, chunks)
    else:
        parts = _on_own_pool(processes or None, chunks)
    return Sweep(np.concatenate(parts) if parts else np.zeros(0, SWEEP_DTYPE))


def _on_executor(executor: concurrent.futures.Executor, chunks: list[tuple[Any, ...]]
                 ) -> list[np.ndarray]:
    """The chunks solved on the caller's executor; on any exception (Ctrl-C included) the
    chunks not yet started are cancelled and the caller's workers are left to the caller."""
    futures = [executor.submit(_solve_chunk, *chunk) for chunk in chunks]
    try:
        return [f.result() for f in futures]
    except BaseException:
        for future in futures:
            future.cancel()
        raise


def _ignore_interrupts() -> None:
    """Workers leave Ctrl-C to the main process, which ends them; SIGTERM ends them at once."""
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGTERM, signal.SIG_DFL)


def _on_own_pool(processes: int | None, chunks: list[tuple[Any, ...]]) -> list[np.ndarray]:
    """The chunks solved in a pool of our own. On any exception, Ctrl-C in the main process
    alone included, the pool is terminated: waiting chunks are dropped and running workers
    are killed, since a running update would only stop at its end."""
    pool = multiprocessing.Pool(processes, initializer=_ignore_interrupts)
    try:
        pending = [pool.apply_async(_solve_chunk, chunk) for chunk in chunks]
        parts = [p.get() for p in pending]
    except BaseException:
        pool.terminate()
        pool.join()
        raise
    pool.close()
    pool.join()
    return parts


def _references(reference: Any, stack: np.ndarray) -> np.ndarray:
    if reference is None:
        centre = stack.mean(axis=1, dtype=np.float32)
        return np.concatenate([centre, np.zeros((len(stack), 1), np.float32)], axis=1)
    ref = arrays.finite_array("reference", reference)
    if ref.shape == (3,):
        return np.ascontiguousarray(np.broadcast_to(ref, (len(stack), 3)))
    if ref.shape != (len(stack), 3):
        raise ValueError(f"reference must have shape (3,) or ({len(stack)}, 3); got {ref.shape}")
    return ref
