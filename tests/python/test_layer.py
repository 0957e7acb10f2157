"""The Pythonic layer against the native module: same branches for the same float32 input, any
array-like input, result objects that index, compare, convert and print, and solve_many."""

import ast
import concurrent.futures
import json
import pathlib
import re
import signal

import numpy as np
import pytest
from trel_fixtures import (
    MIXED_FORMATION,
    MIXED_HOLD_HEIGHT,
    MIXED_SHEET,
    QUAD_HOLD_HEIGHT,
    QUAD_SHEET,
    UNSTABLE_FORMATION,
    UNSTABLE_HOLD_HEIGHT,
    UNSTABLE_SHEET,
    closest_stable,
    drawn_in,
    infeasible,
)
import _trelkit
import trelkit
from trelkit.results import BRANCH_FIELDS

QUAD_TEAM = drawn_in(QUAD_SHEET, 0.85, angle=0.2, shift=(3.0, -2.0))


def random_teams(seed, count, sheet):
    """Float32 formations around the sheet drawn in, jittered so that none is an exact copy."""
    rng = np.random.default_rng(seed)
    for _ in range(count):
        team = drawn_in(sheet, rng.uniform(0.7, 0.97), angle=rng.uniform(-1, 1),
                        shift=rng.uniform(-5, 5, 2))
        yield (team + rng.normal(0, 0.2, team.shape)).astype(np.float32)


def assert_same_branches(found, cache):
    natives = cache.solutions
    assert len(found) == len(natives)
    for branch, native in zip(found, natives):
        assert branch.stable == native.stable
        assert branch.taut_cables == tuple(native.taut_cables.tolist())
        np.testing.assert_array_equal(branch.po, native.po)
        np.testing.assert_array_equal(branch.vo, native.vo)
        np.testing.assert_array_equal(branch.multipliers, native.lambda_values)
        assert branch.frame == "absolute"


def test_solve_gives_the_modules_branches_and_selection_for_float32_input():
    checked = 0
    for team in random_teams(seed=3, count=60, sheet=MIXED_SHEET):
        engine = _trelkit.TrelFk(MIXED_HOLD_HEIGHT, MIXED_SHEET)
        try:
            cache = engine.update_stable_solutions(team)
        except _trelkit.TrelError as native_error:
            # The module's message unchanged (the layer's note is kept apart in __notes__).
            with pytest.raises(type(native_error)) as layered:
                trelkit.solve(MIXED_HOLD_HEIGHT, MIXED_SHEET, team)
            assert str(layered.value) == str(native_error)
            continue
        reference = np.float32([team[:, 0].mean(), team[:, 1].mean(), 1.0])
        found = trelkit.solve(MIXED_HOLD_HEIGHT, MIXED_SHEET, team, reference=reference)
        assert_same_branches(found, cache)
        assert found.selected_index == cache.closest_stable_to(reference)
        assert found.selected_index == closest_stable(cache.solutions, reference)
        checked += 1
    assert checked >= 20


@pytest.mark.parametrize(
    "convert",
    [
        lambda a: a.tolist(),
        lambda a: tuple(map(tuple, a.tolist())),
        lambda a: a.astype(np.float64),
        lambda a: np.asfortranarray(a),
        lambda a: np.repeat(a, 2, axis=1)[:, ::2],  # a non-contiguous column slice
        lambda a: a.astype(">f4"),  # byte-swapped
    ],
    ids=["list", "tuples", "float64", "fortran", "strided", "big-endian"],
)
def test_any_array_like_input_gives_the_same_branches(convert):
    sheet = np.float32(QUAD_SHEET)
    expected = trelkit.solve(QUAD_HOLD_HEIGHT, sheet, QUAD_TEAM)
    assert trelkit.solve(QUAD_HOLD_HEIGHT, convert(sheet), convert(QUAD_TEAM)) == expected
    assert trelkit.solve(hold_height=QUAD_HOLD_HEIGHT, sheet=convert(sheet),
                         formation=convert(QUAD_TEAM)) == expected


@pytest.mark.parametrize("dtype", [np.int8, np.int32, np.uint16, np.int64])
def test_integer_input_is_taken_as_its_values(dtype):
    sheet = np.array([[0, 0], [40, 0], [40, 30], [0, 30]], dtype)
    team = np.array([[1, 1], [35, 2], [34, 26], [2, 27]], dtype)
    found = trelkit.solve(dtype(20), sheet, team)
    assert found == trelkit.solve(20.0, sheet.astype(np.float32), team.astype(np.float32))
    assert len(found) >= 1


@pytest.mark.parametrize(
    "arguments, error, message",
    [
        ((1.0, [[0, 0], [1, 0]], [[0, 0], [1, 0]]), trelkit.DimensionMismatchError,
         "dimension mismatch for sheet vertex count: expected 3, got 2"),
        ((1.0, QUAD_SHEET, QUAD_TEAM[:3]), trelkit.DimensionMismatchError,
         "dimension mismatch for robot formation point count: expected 4, got 3"),
        ((1.0, QUAD_SHEET[:, 0], QUAD_TEAM), ValueError,
         r"sheet must have shape \(n, 2\); got \(4,\)"),
        ((1.0, QUAD_SHEET, [[0, 0], [1, 2, 3]]), ValueError,
         "formation is not a regular array of numbers"),
        ((1.0, QUAD_SHEET, [["a", "b"]] * 4), TypeError, "formation must hold real numbers"),
        ((1.0, QUAD_SHEET, QUAD_TEAM.astype(complex)), TypeError,
         "formation must hold real numbers"),
        # Finite float64 values past float32's largest (NumPy 2 would keep float32 * 1e39 in
        # float32, as infinities).
        ((1.0, QUAD_SHEET.astype(np.float64) * 1e39, QUAD_TEAM), ValueError,
         "beyond the float32 range"),
        (("1.0", QUAD_SHEET, QUAD_TEAM), TypeError, "hold_height must be a real number; got str"),
        ((True, QUAD_SHEET, QUAD_TEAM), TypeError, "hold_height must be a real number; got bool"),
    ],
)
def test_bad_input_names_the_argument(arguments, error, message):
    with pytest.raises(error, match=message):
        trelkit.solve(*arguments)


def test_a_reference_picks_each_stable_branch_and_defaults_to_the_floor_under_the_centroid():
    found = trelkit.solve(QUAD_HOLD_HEIGHT, QUAD_SHEET, QUAD_TEAM)
    centre = QUAD_TEAM.mean(axis=0, dtype=np.float32)
    np.testing.assert_array_equal(found.reference, [centre[0], centre[1], 0.0])
    assert len(found.stable) == 2
    for branch in found.stable:
        chosen = trelkit.solve(QUAD_HOLD_HEIGHT, QUAD_SHEET, QUAD_TEAM, reference=branch.po)
        assert chosen.selected == branch.with_weight(None)


def test_results_index_iterate_compare_and_convert():
    found = trelkit.solve(MIXED_HOLD_HEIGHT, MIXED_SHEET, MIXED_FORMATION, weight=2.0)
    branches = list(found)
    assert len(found) == len(branches) == 3
    assert found[0] is branches[0] and found[-1] is branches[2] and found[1:] == tuple(branches[1:])
    assert [b.index for b in found] == [0, 1, 2]
    assert [b.stable for b in found] == [True, True, False]
    # Equal problems give equal, hashable results; another weight or team gives another.
    again = trelkit.solve(MIXED_HOLD_HEIGHT, MIXED_SHEET, MIXED_FORMATION, weight=2.0)
    assert again == found and hash(again) == hash(found) and len({again, found}) == 1
    assert found.with_weight(3.0) != found and found[0] != found[1]
    with pytest.raises(ValueError):
        found[0].po[0] = 1.0  # results are immutable

    records = found.to_numpy()
    assert records.dtype == trelkit.results.BRANCH_DTYPE and len(records) == 3
    for record, branch in zip(records, found):
        k = len(branch.taut_cables)
        assert record["taut_count"] == k
        assert record["taut_cables"][:k].tolist() == list(branch.taut_cables)
        assert (record["taut_cables"][k:] == -1).all()
        np.testing.assert_array_equal(record["multipliers"][:k], branch.multipliers)
        assert np.isnan(record["multipliers"][k:]).all() and np.isnan(record["tension"][k:]).all()
        np.testing.assert_array_equal(record["po"], branch.po)
        np.testing.assert_array_equal(record["tension"][:k], branch.tension)

    doc = json.loads(json.dumps(found.to_dict()))
    assert doc["selected"] == found.selected_index and doc["weight"] == 2.0
    # Float32 values as the shortest decimals that read back as the same float32 values.
    np.testing.assert_array_equal(np.float32(doc["branches"][1]["po"]), found[1].po)
    assert doc["branches"][1]["po"] == [float(str(v)) for v in found[1].po]
    assert doc["branches"][1]["frame"] == "absolute"


@pytest.mark.skipif(not hasattr(signal, "setitimer"), reason="needs signal.setitimer")
def test_ctrl_c_while_values_become_decimals_is_not_lost():
    # The command line writes every row through these decimals; an interrupt raised while
    # they are made must come out, or the run goes on as if Ctrl-C was never pressed.
    values = np.linspace(-3.0, 3.0, 2000, dtype=np.float32)
    fired = []

    def press_ctrl_c(signum, frame):
        fired.append(signum)
        raise KeyboardInterrupt

    previous = signal.signal(signal.SIGALRM, press_ctrl_c)
    lost = 0
    try:
        for _ in range(40):
            fired.clear()
            with pytest.raises(KeyboardInterrupt):
                # Armed inside the block, where its exception is awaited.
                signal.setitimer(signal.ITIMER_REAL, 0.0005)
                while True:
                    trelkit.arrays.shortest(values)
                    if fired:  # the handler ran and its exception vanished
                        lost += 1
                        fired.clear()
                        signal.setitimer(signal.ITIMER_REAL, 0.0005)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    assert lost == 0


def test_results_print_for_a_terminal_and_a_notebook():
    found = trelkit.solve(MIXED_HOLD_HEIGHT, MIXED_SHEET, MIXED_FORMATION, weight=2.0)
    text = repr(found)
    lines = text.splitlines()
    assert lines[0].startswith("Equilibria(5 robots, holding height 6.4: 3 branches, 2 stable;")
    assert "po: x, y absolute, z above the floor; vo: sheet frame" in lines[1]
    assert "tension (weight 2)" in lines[2]
    assert "negative tension" in lines[3]  # the unstable branch has a cable that would push
    header = lines[4].split()
    assert header[0] == "selected" and header[-8:] == ["λ1", "λ2", "λ3", "λ4", "T1", "T2",
                                                      "T3", "T4"]
    rows = [line.split() for line in lines[5:]]
    assert len(rows) == 3 and rows[found.selected_index][0] == "*"
    # One cell per multiplier and per tension; only negative tensions carry the mark.
    unstable = found[2]
    assert rows[2][-8:] == [f"{v:+.4f}" for v in unstable.multipliers] + [
        f"{v:.4g}" + ("!" if v < 0 else "") for v in unstable.tension]
    assert sum(cell.endswith("!") for row in rows for cell in row) == int(
        sum((b.tension < 0).sum() for b in found)) >= 1
    branch = repr(found[2])
    assert branch.startswith("Branch(index=2, stable=False, taut_cables=(")
    assert "frame='absolute'" in branch and "tension=[" in branch
    stable = trelkit.solve(MIXED_HOLD_HEIGHT, MIXED_SHEET, MIXED_FORMATION)
    assert "!" not in repr(stable) and "negative tension" not in repr(stable)

    page = found._repr_html_()
    assert page.count("<tr>") == 1 + 3 and "<th>po x</th>" in page and "<th>selected</th>" in page
    assert page.count("<th>λ") == 4 and page.count("<th>T") == 4
    assert page.count('style="color:#b00"') == int(sum((b.tension < 0).sum() for b in found))
    assert "x, y absolute" in page and "<script" not in page


def test_reprs_give_float32_values_as_their_shortest_decimals():
    sheet = [[0.0, 0.0], [2.0, 0.0], [2.0, 1.5], [0.0, 1.5]]
    team = drawn_in(np.float32(sheet), 0.8, shift=(0.1, 0.1))
    found = trelkit.solve(1.2, sheet, team)
    assert "holding height 1.2:" in repr(found)
    assert found.to_dict()["hold_height"] == 1.2 and float(np.float32(1.2)) != 1.2
    assert found.to_dict()["formation"] == [[float(str(v)) for v in p] for p in found.formation]
    selected = found.selected
    text = repr(selected)
    for v in selected.po:
        assert str(v) in text  # NumPy's str of a float32 is its shortest decimal
    numbers = re.findall(r"-?\d+\.\d+", text)
    digits = [len(re.sub(r"[-.]", "", n).strip("0")) for n in numbers]
    assert len(digits) == 3 + 2 + 4 and max(digits) <= 9  # no double-precision tails
    simulation = trelkit.Simulation(1.2, sheet, team)
    position = ", ".join(str(v) for v in simulation.absolute_object_position)
    assert f"0 steps of 0.033333335, object at ({position}) absolute" in repr(simulation)


def test_wide_results_list_a_few_branches_and_say_how_many_more():
    branch = trelkit.solve(MIXED_HOLD_HEIGHT, MIXED_SHEET, MIXED_FORMATION)[0]
    many = trelkit.Equilibria(MIXED_HOLD_HEIGHT, MIXED_SHEET, MIXED_FORMATION,
                              np.zeros(3, np.float32), (branch,) * 50, None)
    lines = repr(many).splitlines()
    assert len(lines) < 30 and lines[-1].strip().startswith("... 30 more branches")


def test_branch_tables_as_flat_records_and_data_frames():
    found = trelkit.solve(MIXED_HOLD_HEIGHT, MIXED_SHEET, MIXED_FORMATION, weight=2.0)
    records = found.to_records()
    assert len(records) == 3 and all(records[name].ndim == 1 for name in records.dtype.names)
    assert records["selected"].tolist() == [b.index == found.selected_index for b in found]
    for record, branch in zip(records, found):
        k = len(branch.taut_cables)
        assert [record[f"taut_cables_{i}"] for i in range(k)] == list(branch.taut_cables)
        np.testing.assert_array_equal([record["po_x"], record["po_y"], record["po_z"]], branch.po)
        np.testing.assert_array_equal([record[f"tension_{i}"] for i in range(k)], branch.tension)
    pandas = pytest.importorskip("pandas")
    frame = found.to_pandas()
    assert isinstance(frame, pandas.DataFrame) and len(frame) == 3
    assert frame["stable"].tolist() == [True, True, False]


def test_the_native_names_still_are_the_modules_classes():
    assert trelkit.TrelFk is _trelkit.TrelFk and trelkit.TrelSimulation is _trelkit.TrelSimulation
    with pytest.raises(TypeError):
        _trelkit.TrelFk(1.0, [[0, 0], [1, 0], [0, 1]])  # the module stays strict


# ------------------------------------------------------------------------------------------
# Simulations


def test_simulation_follows_the_modules_simulation_step_by_step():
    start = np.float32([4.0, -1.0, 0.0])
    native = _trelkit.TrelSimulation(QUAD_HOLD_HEIGHT, QUAD_SHEET, QUAD_TEAM, start, 0.05)
    layer = trelkit.Simulation(QUAD_HOLD_HEIGHT, QUAD_SHEET.tolist(), QUAD_TEAM.astype(float),
                               po_initial=start.tolist(), dt=0.05, weight=1.0)
    native.set_velocity(np.tile(np.float32([0.4, -0.2]), (4, 1)))
    layer.set_velocity([0.4, -0.2])  # one velocity for every robot
    for _ in range(10):
        native.step()
        selected = layer.step()
        np.testing.assert_array_equal(selected.po, native.absolute_object_position())
        np.testing.assert_array_equal(layer.absolute_object_position,
                                      native.absolute_object_position())
        np.testing.assert_array_equal(layer.absolute_formation, native.absolute_formation())
        assert selected.taut_cables == tuple(native.taut_cables.tolist())
        assert selected.index == native.solution_index and selected.tension is not None
    assert layer.equilibria.selected == selected
    assert_same_branches(layer.equilibria, _shifted(native))
    assert repr(layer).startswith("Simulation(4 robots, 10 steps of 0.05, object at (")


def _shifted(native):
    """The native cache (local frame), for comparison after shifting by the origin."""
    origin = native.global_position

    class Shifted:
        def __init__(self, solution):
            self.stable, self.taut_cables = solution.stable, solution.taut_cables
            self.vo, self.lambda_values = solution.vo, solution.lambda_values
            po = solution.po
            self.po = np.float32([po[0] + origin[0], po[1] + origin[1], po[2]])

    class Cache:
        solutions = [Shifted(s) for s in native.solutions().solutions]

    return Cache()


def test_a_failed_step_raises_the_modules_error_with_a_note_and_keeps_the_selection():
    layer = trelkit.Simulation(QUAD_HOLD_HEIGHT, QUAD_SHEET, QUAD_TEAM, dt=1.0)
    before = layer.selected
    layer.set_velocity([[0, 0], [50, 50], [0, 0], [0, 0]])  # robot 1 runs away
    with pytest.raises(trelkit.InfeasibleFormationError) as failure:
        layer.step()
    assert str(failure.value) == "robot formation is infeasible for the sheet shape"
    assert failure.value.__notes__[0].startswith("robots 0 and 1 stand ")
    assert layer.selected == before and layer.equilibria.selected is None


def test_manual_simulation_matches_the_modules_and_reports_absolute_branches():
    native = _trelkit.TrelManualSimulation(QUAD_HOLD_HEIGHT, QUAD_SHEET)
    layer = trelkit.ManualSimulation(QUAD_HOLD_HEIGHT, QUAD_SHEET)
    assert layer.selected is None and layer.equilibria is None
    assert repr(layer) == "ManualSimulation(4 robots, not started)"
    start = np.float32([3.0, -2.0, 0.0])
    np.testing.assert_array_equal(layer.init(QUAD_TEAM.tolist(), start.tolist()),
                                  native.init(QUAD_TEAM, start))
    for k in range(1, 4):
        team = QUAD_TEAM + np.float32(0.3 * k)
        np.testing.assert_array_equal(layer.get_new_stable_solution(team),
                                      native.get_new_stable_solution(team))
        np.testing.assert_array_equal(layer.selected.po, native.absolute_object_position)
        np.testing.assert_array_equal(layer.absolute_formation, team)
        assert layer.equilibria.selected == layer.selected
    with pytest.raises(trelkit.InfeasibleFormationError) as failure:
        layer.get_new_stable_solution(infeasible(QUAD_TEAM))
    assert failure.value.__notes__
    np.testing.assert_array_equal(layer.selected.po, native.absolute_object_position)


# ------------------------------------------------------------------------------------------
# Many formations at once


def stack_of_outcomes():
    """Formations of each outcome: solved, infeasible, and (on another sheet) unstable."""
    teams = list(random_teams(seed=11, count=12, sheet=QUAD_SHEET))
    teams[3] = infeasible(teams[3])
    return np.stack(teams)


def test_solve_many_matches_solve_formation_by_formation():
    stack = stack_of_outcomes()
    sweep = trelkit.solve_many(QUAD_HOLD_HEIGHT, QUAD_SHEET, stack)
    assert len(sweep) == len(stack) and sweep.status[3] == trelkit.Status.INFEASIBLE_FORMATION
    solved = 0
    for k, team in enumerate(stack):
        try:
            found = trelkit.solve(QUAD_HOLD_HEIGHT, QUAD_SHEET, team)
        except trelkit.TrelError as error:
            assert sweep.status[k] == {
                trelkit.InfeasibleFormationError: trelkit.Status.INFEASIBLE_FORMATION,
                trelkit.NoSolutionError: trelkit.Status.NO_SOLUTION,
                trelkit.NoStableSolutionError: trelkit.Status.NO_STABLE_SOLUTION}[type(error)]
            assert sweep.index[k] == -1 and np.isnan(sweep.po[k]).all()
            continue
        best = found.selected
        n = len(best.taut_cables)
        assert sweep.status[k] == trelkit.Status.OK and sweep.ok[k]
        assert (sweep.all_count[k], sweep.stable_count[k]) == (len(found), len(found.stable))
        assert sweep.index[k] == best.index and sweep.taut_count[k] == n
        assert tuple(sweep.taut_cables[k][:n]) == best.taut_cables
        assert (sweep.taut_cables[k][n:] == -1).all() and np.isnan(sweep.multipliers[k][n:]).all()
        np.testing.assert_array_equal(sweep.multipliers[k][:n], best.multipliers)
        np.testing.assert_array_equal(sweep.po[k], best.po)
        np.testing.assert_array_equal(sweep.vo[k], best.vo)
        assert sweep.depth[k] == best.depth
        record, expected = sweep.to_numpy()[k], best.record()
        for name, *_ in BRANCH_FIELDS:  # the sweep's record is the branch's own
            np.testing.assert_array_equal(record[name], expected[name])
        solved += 1
    assert solved >= 6
    assert [int(record["status"]) for record in sweep] == sweep.status.tolist()
    assert sweep[3]["status"] == trelkit.Status.INFEASIBLE_FORMATION
    doc = json.loads(json.dumps(sweep.to_dict()))
    assert doc["taut_cables"] == sweep.taut_cables.tolist() and len(doc["po"]) == len(stack)
    unstable = trelkit.solve_many(UNSTABLE_HOLD_HEIGHT, UNSTABLE_SHEET, [UNSTABLE_FORMATION])
    assert unstable.status.tolist() == [trelkit.Status.NO_STABLE_SOLUTION]
    assert unstable.all_count[0] >= 1 and "NO_STABLE_SOLUTION=1" in repr(unstable)


def test_solve_many_takes_one_reference_or_one_per_formation():
    stack = np.stack([QUAD_TEAM, QUAD_TEAM + 1])
    found = trelkit.solve(QUAD_HOLD_HEIGHT, QUAD_SHEET, QUAD_TEAM)
    first, second = found.stable
    # The second team is the first moved by (1, 1): halfway, the second branch is still nearer.
    halfway = second.po + np.float32([0.5, 0.5, 0])
    one = trelkit.solve_many(QUAD_HOLD_HEIGHT, QUAD_SHEET, stack, reference=halfway)
    assert one.index.tolist() == [second.index, second.index]
    each = trelkit.solve_many(QUAD_HOLD_HEIGHT, QUAD_SHEET, stack,
                              reference=[first.po, second.po + np.float32([1, 1, 0])])
    assert each.index.tolist() == [first.index, second.index]
    with pytest.raises(ValueError, match=r"reference must have shape \(3,\) or \(2, 3\)"):
        trelkit.solve_many(QUAD_HOLD_HEIGHT, QUAD_SHEET, stack, reference=[[0, 0, 0]] * 3)
    with pytest.raises(trelkit.DimensionMismatchError,
                       match="robot formation point count: expected 4, got 3"):
        trelkit.solve_many(QUAD_HOLD_HEIGHT, QUAD_SHEET, stack[:, :3])
    with pytest.raises(ValueError, match=r"formations must have shape \(k, n, 2\)"):
        trelkit.solve_many(QUAD_HOLD_HEIGHT, QUAD_SHEET, QUAD_TEAM)


@pytest.mark.parametrize("pool", ["processes", "threads", "caller's processes"])
def test_solve_many_in_parallel_gives_the_same_arrays(pool):
    stack = stack_of_outcomes()
    serial = trelkit.solve_many(QUAD_HOLD_HEIGHT, QUAD_SHEET, stack).to_numpy()
    if pool == "processes":
        result = trelkit.solve_many(QUAD_HOLD_HEIGHT, QUAD_SHEET, stack, processes=2,
                                    chunk_size=5)
    else:
        make = (concurrent.futures.ThreadPoolExecutor if pool == "threads"
                else concurrent.futures.ProcessPoolExecutor)
        with make(max_workers=2) as executor:
            result = trelkit.solve_many(QUAD_HOLD_HEIGHT, QUAD_SHEET, stack, executor=executor,
                                        chunk_size=3)
    assert result.to_numpy().tobytes() == serial.tobytes()


def test_the_stub_declares_every_layer_name_and_member():
    stub = ast.parse((pathlib.Path(trelkit.__file__).parent / "__init__.pyi").read_text())
    top = {node.name: node for node in stub.body
           if isinstance(node, (ast.ClassDef, ast.FunctionDef))}
    for name in trelkit.__all__:
        assert name in top or name == "__version__", name
    for cls in (trelkit.Branch, trelkit.Equilibria, trelkit.Sweep, trelkit.FeasibilityMargin,
                trelkit.Simulation, trelkit.ManualSimulation):
        node = top[cls.__name__]
        body = node.body + [item for base in node.bases if isinstance(base, ast.Name)
                            for item in top[base.id].body]
        declared = {node.name for node in body if isinstance(node, ast.FunctionDef)}
        declared |= {node.target.id for node in body if isinstance(node, ast.AnnAssign)}
        public = {name for name in dir(cls) if not name.startswith("_")}
        assert public <= declared, (cls.__name__, public - declared)
