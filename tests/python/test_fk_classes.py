"""TrelFk, FkSolutions and FkSolution: results, copies and every failure state."""

import _trelkit as tk
import numpy as np
import pytest
from trel_fixtures import (
    MIXED_FORMATION,
    MIXED_HOLD_HEIGHT,
    MIXED_SHEET,
    QUAD_HOLD_HEIGHT,
    QUAD_SHEET,
    STABLE_FORMATION,
    UNSTABLE_FORMATION,
    UNSTABLE_HOLD_HEIGHT,
    UNSTABLE_SHEET,
    closest_stable,
    drawn_in,
    equilateral_sheet,
    f32,
    infeasible,
)

RADIUS = 10.0
CONTRACTION = 0.8
HOLD = 2.0
QUAD_FORMATION = drawn_in(QUAD_SHEET, 0.85, angle=0.2, shift=(3.0, -2.0))


def solved_quad():
    engine = tk.TrelFk(QUAD_HOLD_HEIGHT, QUAD_SHEET)
    return engine, engine.update_stable_solutions(QUAD_FORMATION)


def assert_same_cache(a, b):
    assert (a.all_count(), a.stable_count()) == (b.all_count(), b.stable_count())
    for x, y in zip(a.solutions, b.solutions):
        assert x.stable == y.stable
        for field in ("po", "vo", "taut_cables", "lambda_values"):
            np.testing.assert_array_equal(getattr(x, field), getattr(y, field))


def test_new_engine():
    sheet = QUAD_SHEET.copy()
    engine = tk.TrelFk(1.0, sheet)
    assert engine.robot_count == 4
    assert engine.hold_height == 1.0
    assert engine.current_formation is None
    assert engine.solutions.all_count() == 0 and engine.solutions.is_empty()
    read = engine.sheet
    assert read is not sheet and read.dtype == np.float32 and read.shape == (4, 2)
    np.testing.assert_array_equal(read, sheet)


@pytest.mark.parametrize("hold_height", [-3.0, 0.0, float("inf"), float("nan")])
def test_any_hold_height_is_stored_as_given(hold_height):
    stored = tk.TrelFk(hold_height, QUAD_SHEET).hold_height
    assert stored == hold_height or (np.isnan(stored) and np.isnan(hold_height))


@pytest.mark.parametrize("count", [0, 1, 2])
def test_sheet_of_fewer_than_three_vertices(count):
    with pytest.raises(tk.DimensionMismatchError) as caught:
        tk.TrelFk(1.0, QUAD_SHEET[:count].copy())
    message = f"dimension mismatch for sheet vertex count: expected 3, got {count}"
    assert caught.value.args == (message,)


def test_contracted_equilateral_triangle_hangs_under_its_centroid():
    sheet = equilateral_sheet(RADIUS)
    shift = np.array([3.0, -4.0])
    engine = tk.TrelFk(HOLD, sheet)
    cache = engine.update_stable_solutions(drawn_in(sheet, CONTRACTION, angle=0.4, shift=shift))
    assert repr(cache) == "FkSolutions(all_count=1, stable_count=1)"
    (branch,) = cache.solutions
    assert repr(branch) == "FkSolution(stable=true, taut_cables=[0, 1, 2])"
    depth = RADIUS * np.sqrt(1.0 - CONTRACTION**2)
    np.testing.assert_allclose(branch.po, [shift[0], shift[1], HOLD - depth], atol=5e-3)
    np.testing.assert_allclose(branch.vo, sheet.mean(axis=0), atol=5e-3)
    assert branch.po.dtype == np.float32 and branch.po.shape == (3,)
    assert branch.vo.dtype == np.float32 and branch.vo.shape == (2,)
    assert branch.taut_cables.dtype == np.uint64
    assert branch.lambda_values.dtype == np.float32
    assert branch.lambda_values.shape == branch.taut_cables.shape == (3,)
    assert branch.stable and np.all(branch.lambda_values >= np.float32(-1e-8))


def test_cache_queries_agree_with_each_other():
    engine = tk.TrelFk(MIXED_HOLD_HEIGHT, MIXED_SHEET)
    cache = engine.update_stable_solutions(MIXED_FORMATION)
    entries = cache.solutions
    assert [e.stable for e in entries] == [True, True, False]
    assert len(cache) == cache.all_count() == 3
    assert bool(cache)
    stable = cache.stable()
    assert cache.stable_count() == len(stable) == 2
    assert all(e.stable for e in stable)
    for kept, entry in zip(stable, [e for e in entries if e.stable]):
        assert kept is not entry
        np.testing.assert_array_equal(kept.po, entry.po)
    assert repr(entries[2]).startswith("FkSolution(stable=false, taut_cables=[")


def test_closest_stable_to_counts_unstable_entries_and_never_picks_them():
    cache = tk.TrelFk(MIXED_HOLD_HEIGHT, MIXED_SHEET).update_stable_solutions(MIXED_FORMATION)
    entries = cache.solutions
    assert cache.closest_stable_to(entries[1].po) == 1
    assert cache.closest_stable_to(entries[0].po) == 0
    # The unstable entry is nearest to its own position, yet a stable one is chosen.
    assert cache.closest_stable_to(entries[2].po) in (0, 1)
    rng = np.random.default_rng(5)
    for reference in f32(rng.uniform(-20, 20, size=(50, 3))):
        assert cache.closest_stable_to(reference) == closest_stable(entries, reference)


def test_empty_cache():
    cache = tk.FkSolutions()
    assert repr(cache) == "FkSolutions(all_count=0, stable_count=0)"
    assert (cache.all_count(), cache.stable_count(), len(cache)) == (0, 0, 0)
    assert cache.is_empty() and not cache
    assert cache.solutions == [] and cache.stable() == []
    assert cache.closest_stable_to(np.zeros(3, np.float32)) is None
    with pytest.raises(ValueError, match=r"reference must have shape \(3,\); got \(2,\)"):
        cache.closest_stable_to(np.zeros(2, np.float32))


def test_results_are_snapshots():
    engine, returned = solved_quad()
    read = engine.solutions
    assert returned is not read
    assert_same_cache(returned, read)
    before = [e.po.copy() for e in returned.solutions]

    engine.update_stable_solutions(drawn_in(QUAD_SHEET, 0.6, angle=0.2))
    for cache in (returned, read):
        np.testing.assert_array_equal([e.po for e in cache.solutions], before)
    with pytest.raises(tk.InfeasibleFormationError):
        engine.update_stable_solutions(infeasible(QUAD_FORMATION))
    assert returned.all_count() == len(before)


def test_returned_arrays_are_fresh_copies():
    engine, cache = solved_quad()
    branch = cache.solutions[0]
    for owner, name in [(branch, "po"), (branch, "vo"), (branch, "taut_cables"),
                        (branch, "lambda_values"), (engine, "sheet"), (engine, "current_formation")]:
        first, second = getattr(owner, name), getattr(owner, name)
        assert first is not second and not np.shares_memory(first, second)
        assert first.flags.writeable and first.flags.c_contiguous and first.flags.owndata
        expected = first.copy()
        first[...] = 7
        np.testing.assert_array_equal(getattr(owner, name), expected)


def test_wrong_formation_count_changes_nothing():
    engine, cache = solved_quad()
    with pytest.raises(tk.DimensionMismatchError) as caught:
        engine.update_stable_solutions(QUAD_FORMATION[:3].copy())
    assert caught.value.args == ("dimension mismatch for robot formation point count: expected 4, got 3",)
    np.testing.assert_array_equal(engine.current_formation, QUAD_FORMATION)
    assert_same_cache(engine.solutions, cache)


# Each: the error, its message, an engine, a formation it solves, one that fails, and how many
# (unstable) entries the failed update leaves in the cache.
FAILED_UPDATES = {
    "infeasible": (tk.InfeasibleFormationError, "robot formation is infeasible for the sheet shape",
                   (QUAD_HOLD_HEIGHT, QUAD_SHEET), QUAD_FORMATION, infeasible(QUAD_FORMATION), 0),
    # A formation identical to the sheet is feasible but admits no branch.
    "no-solution": (tk.NoSolutionError, "no TREL solution found",
                    (QUAD_HOLD_HEIGHT, QUAD_SHEET), QUAD_FORMATION, QUAD_SHEET, 0),
    "no-stable-solution": (tk.NoStableSolutionError, "no stable TREL solution found",
                           (UNSTABLE_HOLD_HEIGHT, UNSTABLE_SHEET), STABLE_FORMATION,
                           UNSTABLE_FORMATION, 1),
}


@pytest.mark.parametrize("error, message, engine_args, good, formation, kept_entries",
                         FAILED_UPDATES.values(), ids=FAILED_UPDATES)
def test_failed_update_keeps_the_new_formation(error, message, engine_args, good, formation, kept_entries):
    engine = tk.TrelFk(*engine_args)
    engine.update_stable_solutions(good)
    with pytest.raises(error) as caught:
        engine.update_stable_solutions(formation)
    assert caught.value.args == (message,)
    assert isinstance(caught.value, tk.TrelError)
    np.testing.assert_array_equal(engine.current_formation, formation)
    cache = engine.solutions
    assert cache.all_count() == kept_entries
    assert cache.stable_count() == 0 and cache.stable() == []
    assert cache.closest_stable_to(np.zeros(3, np.float32)) is None
    assert all(not e.stable and np.any(e.lambda_values < np.float32(-1e-8)) for e in cache.solutions)


def test_team_too_large_for_memory_raises_memory_error():
    # Created without complaint; the update's pair table (n^2 entries) cannot be had.
    count = 1_000_000
    engine = tk.TrelFk(1.0, np.zeros((count, 2), np.float32))
    formation = np.ones((count, 2), np.float32)
    with pytest.raises(MemoryError):
        engine.update_stable_solutions(formation)
    np.testing.assert_array_equal(engine.current_formation, formation)
    assert engine.solutions.all_count() == 0


def test_translating_the_formation_shifts_only_po():
    engine = tk.TrelFk(MIXED_HOLD_HEIGHT, MIXED_SHEET)
    base = engine.update_stable_solutions(MIXED_FORMATION).solutions
    shift = f32([25.0, -40.0])
    moved = engine.update_stable_solutions(f32(MIXED_FORMATION + shift)).solutions
    assert [(e.taut_cables.tolist(), e.stable) for e in moved] == [(e.taut_cables.tolist(), e.stable) for e in base]
    for a, b in zip(base, moved):
        np.testing.assert_allclose(b.po[:2], a.po[:2] + shift, atol=1e-3)
        np.testing.assert_allclose(b.po[2], a.po[2], atol=1e-3)
        np.testing.assert_allclose(b.vo, a.vo, atol=1e-3)
        np.testing.assert_allclose(b.lambda_values, a.lambda_values, atol=1e-3)


def test_the_edges_of_float_give_the_branches_of_a_plain_problem():
    plain = tk.TrelFk(MIXED_HOLD_HEIGHT, MIXED_SHEET).update_stable_solutions(MIXED_FORMATION)
    down = np.float32(2.0**-124)  # exact: about 6e-37 across, where 1000 / extent overflows
    tiny = tk.TrelFk(MIXED_HOLD_HEIGHT * down, MIXED_SHEET * down).update_stable_solutions(
        MIXED_FORMATION * down)
    high = tk.TrelFk(3e38, MIXED_SHEET).update_stable_solutions(MIXED_FORMATION)
    assert plain.all_count() == tiny.all_count() == high.all_count() == 3
    for p, t, h in zip(plain.solutions, tiny.solutions, high.solutions):
        for other in (t, h):
            assert other.stable == p.stable
            np.testing.assert_array_equal(other.taut_cables, p.taut_cables)
            np.testing.assert_array_equal(other.lambda_values, p.lambda_values)
        np.testing.assert_allclose(t.po / down, p.po, rtol=1e-6, atol=1e-5)
        np.testing.assert_allclose(t.vo / down, p.vo, rtol=1e-6, atol=1e-5)
        np.testing.assert_array_equal(h.vo, p.vo)
        np.testing.assert_array_equal(h.po[:2], p.po[:2])
        assert np.isfinite(h.po[2]) and abs(float(h.po[2]) - 3e38) <= 3e38 * 1e-6
