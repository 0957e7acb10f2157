"""`solve_many` and the planner's workspace map on a Dask cluster: a local cluster of two
worker processes, started here, gives for a sweep of 10^5 formations the same arrays as the
serial call, and the same map."""

import logging

import numpy as np
import pytest
from trel_fixtures import QUAD_HOLD_HEIGHT, QUAD_SHEET, drawn_in
import trelkit
from trelkit.batch import _default_chunk_size

distributed = pytest.importorskip("distributed")
# Debian 12's tornado warns about its own event loop set-up inside distributed.
pytestmark = pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")


def jittered_teams(count, seed=11):
    """Teams around the sheet drawn in, scaled and jittered: every outcome occurs."""
    rng = np.random.default_rng(seed)
    base = drawn_in(QUAD_SHEET, 0.85, angle=0.3, shift=(2.0, -1.0))
    scale = rng.uniform(0.8, 1.06, (count, 1, 1))
    return (base * scale + rng.normal(0.0, 0.3, (count, 4, 2))).astype(np.float32)


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       dashboard_address=None, silence_logs=logging.ERROR)
    with cluster, distributed.Client(cluster) as dask_client:
        yield dask_client


def test_a_sweep_on_two_worker_processes_equals_the_serial_call(client):
    teams = jittered_teams(100_000)
    serial = trelkit.solve_many(QUAD_HOLD_HEIGHT, QUAD_SHEET, teams)
    outcomes = {trelkit.Status(s) for s in serial.status}
    assert outcomes == set(trelkit.Status)  # the sweep holds every kind of outcome
    with distributed.get_task_stream(client) as stream:
        with client.get_executor() as executor:
            spread = trelkit.solve_many(QUAD_HOLD_HEIGHT, QUAD_SHEET, teams, executor=executor)
    assert spread.to_numpy().tobytes() == serial.to_numpy().tobytes()
    assert len(client.scheduler_info()["workers"]) == 2
    assert len({task["worker"] for task in stream.data}) == 2  # both workers took chunks


def test_references_per_formation_travel_with_their_chunks(client):
    teams = jittered_teams(2_000, seed=12)
    reference = np.zeros((len(teams), 3), np.float32)
    reference[:, :2] = teams.mean(axis=1) + np.float32([3.0, 0.0])
    serial = trelkit.solve_many(QUAD_HOLD_HEIGHT, QUAD_SHEET, teams, reference=reference)
    with client.get_executor() as executor:
        spread = trelkit.solve_many(QUAD_HOLD_HEIGHT, QUAD_SHEET, teams, reference=reference,
                                    executor=executor, chunk_size=333)
    assert spread == serial


def test_a_workspace_map_on_two_worker_processes_equals_the_serial_call(client):
    sheet = np.float32([[0, 0], [2.2, 0.1], [2.6, 1.7], [1.1, 2.5], [-0.4, 1.5]])
    planner = trelkit.Planner(1.2, sheet, min_spacing=0.2)
    serial = planner.workspace(levels=2, resolution=5, progress=False)
    with client.get_executor() as executor:
        spread = planner.workspace(levels=2, resolution=5, progress=False, executor=executor)
    assert spread == serial and serial.reachable.any()


@pytest.mark.parametrize("count, processes, max_workers, expected", [
    (100, 2, None, 13),  # four chunks a worker
    (3, 8, None, 1),
    (10_000_000, 2, None, 10_000),  # capped, so that many workers share the chunks
    (1_000, None, 5, 50),  # an executor that says how many workers it has
])
def test_default_chunks_give_every_worker_work(count, processes, max_workers, expected):
    class Pool:
        _max_workers = max_workers

    executor = None if max_workers is None else Pool()
    assert _default_chunk_size(count, processes, executor) == expected
