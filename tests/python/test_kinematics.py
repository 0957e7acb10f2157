"""Branch derivatives through the package: against central differences of a double-precision
model of the taut set, the rigid-motion identities, the cases without a derivative and the
least-norm inverse."""

import gc
import pathlib
import sys

import numpy as np
import pytest

import trelkit
from trelkit import _kinematics, kinematics


def model(sheet, robots, hold_height, taut):
    """po, vo and the multipliers of one taut set, every table and operation in float64."""
    t0 = taut[0]
    rows, rhs = [], []
    for j in taut[1:]:
        rows.append([robots[t0, 0] - robots[j, 0], robots[t0, 1] - robots[j, 1],
                     sheet[j, 0] - sheet[t0, 0], sheet[j, 1] - sheet[t0, 1]])
        rhs.append(0.5 * ((robots[t0] @ robots[t0] - sheet[t0] @ sheet[t0]) + sheet[j] @ sheet[j]
                          - robots[j] @ robots[j]))
    a = np.array(rows)
    m = 4 + len(rows)
    kkt = np.zeros((m, m))
    kkt[:4, :4] = np.diag([2.0, 2.0, -2.0, -2.0])
    kkt[4:, :4] = a
    kkt[:4, 4:] = a.T
    g = np.concatenate([[2 * robots[t0, 0], 2 * robots[t0, 1], -2 * sheet[t0, 0],
                         -2 * sheet[t0, 1]], rhs])
    y = np.linalg.solve(kkt, g)
    mu = y[4:]
    lam = np.concatenate([[(2.0 - mu.sum()) * 0.5], mu * 0.5])
    reach = -(np.sum((y[:2] - robots[t0]) ** 2) - np.sum((y[2:4] - sheet[t0]) ** 2))
    return np.array([y[0], y[1], hold_height - np.sqrt(reach)]), y[2:4], lam


def differences(sheet, robots, hold_height, taut, step):
    """Richardson-extrapolated central differences of the model, columns 2i + a."""
    n = len(robots)
    columns = []
    for c in range(2 * n):
        def at(h):
            moved = robots.copy()
            moved[c // 2, c % 2] += h
            return np.concatenate(model(sheet, moved, hold_height, taut))
        full = (at(step) - at(-step)) / (2 * step)
        half = (at(step / 2) - at(-step / 2)) / step
        columns.append((4 * half - full) / 3)
    d = np.array(columns).T
    return d[:3], d[3:5], d[5:]


def random_team(rng, n, centre=None):
    angles = (np.arange(n) + 0.6 * (rng.random(n) - 0.5)) * 2 * np.pi / n
    radii = 0.7 + 0.6 * rng.random(n)
    sheet = np.stack([radii * np.cos(angles), radii * np.sin(angles)], axis=1)
    turn = rng.random() * 2 * np.pi
    rot = np.array([[np.cos(turn), -np.sin(turn)], [np.sin(turn), np.cos(turn)]])
    shrink = (0.6 + 0.3 * rng.random()) * (1 + 0.08 * (rng.random((n, 1)) - 0.5))
    formation = (sheet * shrink) @ rot.T
    formation += (rng.random(2) - 0.5) * 6 if centre is None else np.asarray(centre)
    return sheet.astype(np.float32), formation.astype(np.float32), 0.8 + rng.random()


def differentiable_branches(seed, count, centre=None):
    rng = np.random.default_rng(seed)
    found = []
    for trial in range(count):
        sheet, formation, height = random_team(rng, 4 + trial % 9, centre)
        try:
            eq = trelkit.solve(height, sheet, formation)
        except trelkit.TrelError:
            continue
        for branch in eq:
            try:
                found.append((eq, branch, kinematics.differentiate(height, sheet, formation,
                                                                   branch)))
            except kinematics.NoDerivativeError:
                pass
    return found


@pytest.mark.parametrize("centre", [None, (59.0, -40.0)], ids=["near origin", "at (59, -40)"])
def test_jacobians_match_central_differences_of_the_double_model(centre):
    cases = differentiable_branches(26, 40, centre)
    assert len(cases) >= 40
    for eq, branch, d in cases:
        sheet = eq.sheet.astype(np.float64)
        robots = eq.formation.astype(np.float64)
        extent = max(np.ptp(sheet, axis=0).max(), np.ptp(robots, axis=0).max())
        jpo, jvo, jlam = differences(sheet, robots, float(np.float32(eq.hold_height)),
                                     list(branch.taut_cables), 1e-5 * extent)
        for analytic, numeric in ((d.po_jacobian, jpo), (d.vo_jacobian, jvo),
                                  (d.multiplier_jacobian, jlam)):
            assert np.abs(analytic - numeric).max() <= 1e-6 * np.abs(analytic).max()
        assert np.allclose(d.po, branch.po, atol=1e-3 * extent)


def test_rigid_motions_move_po_rigidly_and_leave_vo_and_multipliers_still():
    cases = differentiable_branches(7, 20, (59.0, -40.0))
    assert len(cases) >= 20
    for _, _, d in cases:
        n = d.robot_count
        v = np.array([0.4, -0.25])
        translation = np.tile(v, (n, 1))
        assert np.allclose(d.object_velocity(translation), [v[0], v[1], 0.0], atol=1e-9)
        assert np.allclose(d.vo_velocity(translation), 0.0, atol=1e-9)
        assert np.allclose(d.multiplier_rates(translation), 0.0, atol=1e-9)
        w, centre = 0.7, d.formation.mean(axis=0)
        offset = d.formation - centre
        turn = w * np.stack([-offset[:, 1], offset[:, 0]], axis=1)
        expected = w * np.array([-(d.po[1] - centre[1]), d.po[0] - centre[0], 0.0])
        assert np.allclose(d.object_velocity(turn), expected, atol=1e-8)
        assert np.allclose(d.vo_velocity(turn), 0.0, atol=1e-8)
        assert np.allclose(d.multiplier_jacobian.sum(axis=0), 0.0,
                           atol=1e-12 * np.abs(d.multiplier_jacobian).max())


def test_the_inverse_meets_the_request_and_the_kept_team_motion():
    cases = differentiable_branches(11, 20)
    assert len(cases) >= 20
    for _, _, d in cases:
        want = np.array([0.05, -0.02, 0.01])
        centre = d.formation.mean(axis=0)
        offset = d.formation - centre
        for centroid, turning in ((None, None), ((0.1, 0.2), None), (None, 0.3),
                                  ((0.1, 0.2), 0.3)):
            u = d.robot_velocities(want, centroid_velocity=centroid, turning_rate=turning)
            assert u.rank == u.rows and u.exact
            assert np.allclose(d.object_velocity(u.velocities), want, rtol=0, atol=1e-9 * 0.06)
            if centroid is not None:
                assert np.allclose(u.velocities.mean(axis=0), centroid, atol=1e-9)
            if turning is not None:
                rate = (np.cross(offset, u.velocities).sum()) / (offset ** 2).sum()
                assert rate == pytest.approx(turning, abs=1e-9)


def test_branches_without_a_derivative_say_why():
    square = np.array([[0, 0], [2, 0], [2, 2], [0, 2]], dtype=np.float32)
    with pytest.raises(kinematics.NoDerivativeError) as flat:
        kinematics.differentiate(1.0, square, square, (0, 1, 2), po=(1, 1, 1), vo=(1, 1))
    assert flat.value.reason == "continuum"
    drawn = 0.5 * square + np.float32([10, -3])
    po = (10.5, -2.5, 3.0 - np.sqrt(2.0) * np.sqrt(0.75))
    with pytest.raises(kinematics.NoDerivativeError, match="cable 3") as tie:
        kinematics.differentiate(3.0, square, drawn, (0, 1, 2), po=po, vo=(1, 1))
    assert tie.value.reason == "tie"
    with pytest.raises(kinematics.NoDerivativeError) as dependent:
        kinematics.differentiate(3.0, square, drawn, (0, 1, 2, 3), po=po, vo=(1, 1))
    assert dependent.value.reason == "dependent_taut_rows"
    assert {flat.value.reason, tie.value.reason, dependent.value.reason} <= set(
        kinematics.REASONS)


def test_arguments_of_the_wrong_shape_are_refused():
    (eq, branch, d), *_ = differentiable_branches(3, 5)
    with pytest.raises(ValueError, match="robot_velocities"):
        d.object_velocity(np.zeros((d.robot_count + 1, 2)))
    with pytest.raises(ValueError, match="object_velocity"):
        d.robot_velocities([1.0, 2.0])
    with pytest.raises(ValueError):
        kinematics.differentiate(eq.hold_height, eq.sheet, eq.formation, (0, 1), po=branch.po,
                                 vo=branch.vo)
    with pytest.raises(TypeError):
        kinematics.differentiate(eq.hold_height, eq.sheet, eq.formation, branch.taut_cables)
    assert kinematics.derivatives_of(eq, branch).taut_cables == d.taut_cables


def test_the_guide_example_prints_what_it_says(capsys):
    page = pathlib.Path(__file__).resolve().parents[2] / "docs" / "guide" / "kinematics.md"
    code = page.read_text(encoding="utf-8").split("```python\n", 1)[1].split("\n```", 1)[0]
    exec(compile(code, "kinematics.md", "exec"), {})
    shape, translation, inverse = capsys.readouterr().out.splitlines()
    assert shape == "(3, 10)"
    assert inverse.startswith("6 True")


def _listed(eq, branch, formation):
    """Whether the engine lists the branch's taut set with its stable mark at `formation`."""
    try:
        moved = trelkit.solve(eq.hold_height, eq.sheet, formation)
    except trelkit.TrelError:
        return False
    return any(b.taut_cables == branch.taut_cables and b.stable == branch.stable for b in moved)


def test_forecasts_end_where_the_engine_stops_listing_the_branch():
    rng = np.random.default_rng(5)
    checked = 0
    for eq, branch, d in differentiable_branches(26, 40):
        if not branch.stable:
            continue
        extent = max(np.ptp(eq.sheet, axis=0).max(), np.ptp(eq.formation, axis=0).max())
        u = 0.3 * extent * rng.uniform(-1, 1, (d.robot_count, 2))
        f = d.forecast(u, 1.0)
        rates = {m.first: m.rate for m in f.margins if m.kind == "multiplier_threshold"}
        assert np.allclose([rates[c] for c in d.taut_cables], d.multiplier_rates(u),
                           atol=1e-6 * np.abs(d.multiplier_rates(u)).max())
        if f.end_time is None or f.end.kind == "slack_cable_taut":
            continue  # the engine's tie tolerance on slack cables is checked in C++
        at = lambda t: (d.formation + u * t).astype(np.float32)  # noqa: E731
        window = 1e-5 * (1.0 if f.end.kind == "multiplier_threshold" else extent) / abs(f.end.rate)
        assert _listed(eq, branch, at(f.end_time - window))
        assert not _listed(eq, branch, at(f.end_time + window))
        checked += 1
    assert checked >= 10
    with pytest.raises(ValueError, match="horizon"):
        d.forecast(u, 0.0)


def test_the_extension_module_leaks_nothing():
    """Successful and refused calls of trelkit._kinematics, repeated, keep the block count."""
    (eq, branch, d), *_ = differentiable_branches(3, 5)
    taut = np.asarray(branch.taut_cables, dtype=np.int64)
    u = np.full((d.robot_count, 2), 0.1)
    square = np.array([[0, 0], [2, 0], [2, 2], [0, 2]], dtype=np.float32)

    def calls():
        _kinematics.differentiate(eq.hold_height, eq.sheet, eq.formation, taut, branch.po,
                                  branch.vo)
        _kinematics.forecast(eq.hold_height, eq.sheet, eq.formation, taut, branch.po, branch.vo,
                             u, 1.0)
        _kinematics.least_norm_velocities(d.po_jacobian, d.formation, (0.1, 0.0, 0.0),
                                          (0.0, 0.0), 0.0)
        _kinematics.differentiate(1.0, square, square, np.arange(3), square[0:3].ravel()[:3],
                                  square[1])
        with pytest.raises(ValueError):
            _kinematics.differentiate(1.0, square, square, np.arange(2), (0, 0, 0), (0, 0))

    for _ in range(50):
        calls()
    gc.collect()
    before = sys.getallocatedblocks()
    for _ in range(300):
        calls()
    gc.collect()
    assert sys.getallocatedblocks() - before < 50
