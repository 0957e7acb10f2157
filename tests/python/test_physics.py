"""Physical readings of branches: tensions balance the weight, depth, the margin to infeasibility,
and the notes that explain a refused formation."""

import numpy as np
import pytest
from trel_fixtures import (
    MIXED_HOLD_HEIGHT,
    MIXED_SHEET,
    QUAD_HOLD_HEIGHT,
    QUAD_SHEET,
    UNSTABLE_FORMATION,
    UNSTABLE_HOLD_HEIGHT,
    UNSTABLE_SHEET,
    drawn_in,
    equilateral_sheet,
    infeasible,
)
import trelkit


def random_problems(seed, count):
    """Irregular sheets of 3 to 6 vertices at scales from 0.01 to 100, held drawn in, turned,
    moved and jittered (so that the formation is no exact copy of the sheet)."""
    rng = np.random.default_rng(seed)
    for _ in range(count):
        n = int(rng.integers(3, 7))
        angles = np.sort(rng.uniform(0, 2 * np.pi, n))
        radii = rng.uniform(0.6, 1.4, n)
        scale = 10 ** rng.uniform(-2, 2)
        sheet = np.stack([radii * np.cos(angles), radii * np.sin(angles)], axis=1) * scale
        turn = rng.uniform(0, 2 * np.pi)
        rotation = np.array([[np.cos(turn), -np.sin(turn)], [np.sin(turn), np.cos(turn)]])
        formation = ((sheet - sheet.mean(axis=0)) @ rotation.T * rng.uniform(0.7, 0.95)
                     + rng.normal(0, 0.03 * scale, (n, 2)) + rng.uniform(-5, 5, 2) * scale)
        yield rng.uniform(0.5, 2) * scale, sheet, formation


def solved(seed, count, weight):
    """The random problems that the engine solves (the others are refused and skipped)."""
    for hold, sheet, formation in random_problems(seed, count):
        try:
            yield trelkit.solve(hold, sheet, formation, weight=weight)
        except trelkit.TrelError:
            continue


def net_force(found, branch, weight):
    """The sum of the cable pulls on the object plus its weight (should be zero)."""
    cables = list(branch.taut_cables)
    grips = np.column_stack([found.formation[cables].astype(np.float64),
                             np.full(len(cables), found.hold_height)])
    along = grips - branch.po.astype(np.float64)
    along /= np.linalg.norm(along, axis=1)[:, None]
    return (branch.tension[:, None] * along).sum(axis=0) - [0.0, 0.0, weight]


def test_tensions_balance_the_weight_on_random_branches():
    weight, checked = 7.5, 0
    for found in solved(seed=7, count=300, weight=weight):
        for branch in found:  # unstable ones too: their negative tensions balance as well
            scale = weight + np.abs(branch.tension).sum()
            np.testing.assert_allclose(net_force(found, branch, weight), 0.0, atol=2e-5 * scale)
            assert branch.depth == pytest.approx(found.hold_height - float(branch.po[2]))
            assert (branch.tension >= 0).all() == branch.stable
            checked += 1
    assert checked >= 200


def test_three_cables_share_the_weight_of_a_symmetric_team_equally():
    radius, draw_in, hold, weight = 2.0, 0.8, 3.0, 12.0
    sheet = equilateral_sheet(radius)
    found = trelkit.solve(hold, sheet, drawn_in(sheet, draw_in, angle=0.4), weight=weight)
    (branch,) = found
    depth = radius * np.sqrt(1 - draw_in**2)
    # Each cable is as long as the sheet's radius and carries a third of the weight vertically.
    assert branch.depth == pytest.approx(depth, rel=1e-5)
    np.testing.assert_allclose(branch.cable_lengths, radius, rtol=1e-5)
    np.testing.assert_allclose(branch.tension, weight / 3 * radius / depth, rtol=1e-5)


def test_tensions_do_not_change_with_the_unit_of_length():
    sheet, team = QUAD_SHEET, drawn_in(QUAD_SHEET, 0.85, angle=0.2)
    base = trelkit.solve(QUAD_HOLD_HEIGHT, sheet, team, weight=1.0)
    scaled = trelkit.solve(QUAD_HOLD_HEIGHT * 1000, sheet * 1000, team * 1000, weight=1.0)
    assert len(base) == len(scaled) >= 2
    for a, b in zip(base, scaled):
        assert a.taut_cables == b.taut_cables
        np.testing.assert_allclose(a.tension, b.tension, rtol=1e-4)
        assert b.depth == pytest.approx(1000 * a.depth, rel=1e-4)


def test_tensions_for_another_weight_scale_linearly():
    (branch,) = trelkit.solve(3.0, equilateral_sheet(2.0), drawn_in(equilateral_sheet(2.0), 0.8))
    assert branch.tension is None and branch.weight is None
    np.testing.assert_allclose(branch.tensions(10.0), 10 * branch.tensions(1.0))
    heavy = branch.with_weight(10.0)
    np.testing.assert_array_equal(heavy.tension, branch.tensions(10.0))


@pytest.mark.parametrize("factor, feasible", [(0.5, True), (0.999, True), (1.001, False),
                                             (1.2, False)])
def test_margin_sign_matches_the_engines_feasibility(factor, feasible):
    # The sheet scaled about its centroid: every pair's margin is (1 - factor) times its sheet
    # distance, so the closest pair is the shortest one when drawn in, the longest when not.
    team = drawn_in(MIXED_SHEET, factor, angle=0.3, shift=(2.0, 1.0))
    margin = trelkit.feasibility_margin(MIXED_SHEET, team)
    distances = {(i, j): np.hypot(*(MIXED_SHEET[i] - MIXED_SHEET[j]))
                 for i in range(5) for j in range(i + 1, 5)}
    pair = (min if feasible else max)(distances, key=distances.get)
    assert margin.robots == pair
    assert margin.margin == pytest.approx((1 - factor) * distances[pair], abs=1e-5)
    assert margin.stretch == pytest.approx(factor, abs=1e-5)
    engine = trelkit.TrelFk(MIXED_HOLD_HEIGHT, MIXED_SHEET)
    if feasible:
        try:
            engine.update_stable_solutions(team)
        except (trelkit.NoSolutionError, trelkit.NoStableSolutionError):
            pass  # feasible, whatever the branches
        assert margin.margin > 0
    else:
        with pytest.raises(trelkit.InfeasibleFormationError):
            engine.update_stable_solutions(team)
        assert margin.margin < 0


def test_refusals_keep_the_modules_exception_and_add_a_reason():
    team = infeasible(drawn_in(QUAD_SHEET, 0.85))
    engine = trelkit.TrelFk(QUAD_HOLD_HEIGHT, QUAD_SHEET)
    with pytest.raises(trelkit.InfeasibleFormationError) as native:
        engine.update_stable_solutions(team)
    with pytest.raises(trelkit.InfeasibleFormationError) as layered:
        trelkit.solve(QUAD_HOLD_HEIGHT, QUAD_SHEET, team)
    assert type(layered.value) is type(native.value)
    assert layered.value.args == native.value.args
    margin = trelkit.feasibility_margin(QUAD_SHEET, team)
    assert layered.value.__notes__ == [margin.describe()]
    i, j = margin.robots
    assert layered.value.__notes__[0].startswith(f"robots {i} and {j} stand ")
    assert f"overstretched by {-margin.margin:.6g}" in layered.value.__notes__[0]

    with pytest.raises(trelkit.NoSolutionError) as none:
        trelkit.solve(1.0, equilateral_sheet(1.0), [[0, 0], [0.1, 0], [0.2, 0]])
    assert str(none.value) == "no TREL solution found"
    assert none.value.__notes__ == [
        "tried all 1 sets of 3, 4 or 5 taut cables of the 3 robots: in none does the object hang "
        "below the holding height, inside the polygon of its taut cables' robots, with every "
        "other cable slack (the robots stand on one line or at one point)"]

    with pytest.raises(trelkit.NoStableSolutionError) as unstable:
        trelkit.solve(UNSTABLE_HOLD_HEIGHT, UNSTABLE_SHEET, UNSTABLE_FORMATION)
    assert "negative multiplier" in unstable.value.__notes__[0]
