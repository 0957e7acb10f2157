"""What people see of results in a terminal or a notebook: short reprs with no arrays dumped,
tables where they help, labelled sweep rows and flat records for data frames, value equality,
scenario files through a public API, and the notes of refused formations in IPython."""

import json
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest
from trel_fixtures import QUAD_HOLD_HEIGHT, QUAD_SHEET, drawn_in, infeasible
import trelkit

HOLD = 1.2
PENTAGON = np.float32([[0, 0], [1.1, -0.15], [1.45, 0.8], [0.6, 1.4], [-0.3, 0.75]])
TEAM = drawn_in(QUAD_SHEET, 0.85, angle=0.2, shift=(3.0, -2.0))


@pytest.fixture(scope="module")
def sweep():
    rng = np.random.default_rng(5)
    teams = [drawn_in(QUAD_SHEET, rng.uniform(0.7, 0.95), angle=rng.uniform(-1, 1))
             for _ in range(6)]
    teams[2] = infeasible(teams[2])
    return trelkit.solve_many(QUAD_HOLD_HEIGHT, QUAD_SHEET, np.stack(teams))


@pytest.fixture(scope="module")
def planner():
    return trelkit.Planner(HOLD, PENTAGON, min_spacing=0.1)


def assert_short(text, lines=3):
    assert len(text.splitlines()) <= lines and "array(" not in text and "\n ..." not in text


def test_sweep_rows_have_their_fields_as_attributes(sweep):
    row = sweep[0]
    assert row.depth == sweep.depth[0] and row["depth"] == sweep.depth[0]
    assert row.status is trelkit.Status.OK
    assert sweep[2].status is trelkit.Status.INFEASIBLE_FORMATION
    np.testing.assert_array_equal(row.po, sweep.po[0])
    assert [r.status for r in sweep] == [trelkit.Status(s) for s in sweep.status]
    with pytest.raises(AttributeError, match="no field 'deepness'"):
        row.deepness
    text = repr(row)
    assert text.startswith("SweepRow(status=OK, all_count=") and "depth=" in text
    assert repr(sweep[2]).startswith("SweepRow(status=INFEASIBLE_FORMATION")
    part = sweep[1:4]
    assert isinstance(part, trelkit.Sweep) and len(part) == 3 and part[0] == sweep[1]
    assert part == sweep[1:4] and part != sweep[0:3]
    doc = json.loads(json.dumps(row.to_dict()))
    assert doc["po"] == [float(str(v)) for v in row.po] and doc["status"] == 0


def test_sweeps_give_flat_records_with_the_status_by_name(sweep):
    records = sweep.to_records()
    assert len(records) == len(sweep)
    assert all(records[name].ndim == 1 for name in records.dtype.names)
    assert records["status"].tolist() == [trelkit.Status(s).name for s in sweep.status]
    np.testing.assert_array_equal(records["po_z"], sweep.po[:, 2])
    np.testing.assert_array_equal(records["taut_cables_4"], sweep.taut_cables[:, 4])
    np.testing.assert_array_equal(records["depth"], sweep.depth)
    assert len(records.dtype.names) == 3 + 1 + 1 + 5 + 5 + 3 + 2 + 1
    pandas = pytest.importorskip("pandas")
    frame = pandas.DataFrame(sweep.to_records())
    assert list(frame.columns) == list(records.dtype.names) and len(frame) == len(sweep)
    table = sweep.to_pandas()
    assert table["status"].dtype.name == "category"
    assert table["status"].tolist() == records["status"].tolist()
    assert table["depth"].equals(frame["depth"])


def test_the_sweep_shows_its_outcomes_in_a_notebook(sweep):
    page = sweep._repr_html_()
    assert "<td>INFEASIBLE_FORMATION</td><td>1</td>" in page and "<td>OK</td><td>5</td>" in page
    assert_short(repr(sweep), 1)


def test_placements_compare_by_value_and_print_briefly(planner):
    place = planner.place((0.15, -0.1), 0.45, centroid=(3, 2), heading=0.4)
    again = planner.place((0.15, -0.1), 0.45, centroid=(3, 2), heading=0.4)
    assert place == again and hash(place) == hash(again) and place != planner.place((0, 0), 0.45)
    assert place != "a placement"
    text = repr(place)
    assert_short(text, 1)
    # The depth to about float32's precision: the placement lands within the tolerance.
    assert text.startswith("Placement(5 robots, po=(") and f"depth={place.depth:.6g}," in text
    assert abs(place.depth - 0.45) <= 1e-4 * planner.extent
    assert "0000000" not in text and "iterations=" in text
    assert repr(planner) == ("Planner(5 robots, hold_height=1.2, extent=1.75, min_spacing=0.1, "
                             "max_stretch=0.999)")


def test_paths_workspaces_and_scenarios_print_a_summary(planner):
    plan = planner.path([0, 1], [[0, 0], [0.3, 0.1]], [0.45, 0.5], dt=0.1)
    text = repr(plan)
    assert_short(text, 1)
    assert text.startswith("PathPlan(5 robots, 10 steps of 0.1 from t = 0 to 1; object from (")
    assert text.endswith("within tolerance)") == plan.within_tolerance
    scenario = plan.scenario()
    start = ", ".join(f"{v:.9g}" for v in scenario.to_dict()["po_initial"])
    assert repr(scenario) == ("Scenario(fixed_step, 5 robots, hold_height 1.2, 10 steps of 0.1 in "
                              f"10 motion segments, po_initial ({start}))")
    assert "po_initial (0, 0, 0.75)" in repr(planner.path([0, 1], [[0, 0], [0, 0.1]], [0.45] * 2,
                                                          dt=0.5).scenario())
    space = planner.workspace((0.6, 0.8), 2, resolution=3)
    text = repr(space)
    assert_short(text, 4)
    assert text.splitlines()[0] == (
        f"Workspace(5 robots, 2 depths, 3 x 3 offsets over x [-0.875, 0.875], y [-0.875, 0.875]"
        f": {100 * space.reachable_fraction:.0f}% reachable)")
    header = text.splitlines()[1].split("  ")
    assert [h.strip() for h in header if h.strip()][:4] == ["depth", "draw-in", "natural offset",
                                                           "reachable"]
    page = space._repr_html_()
    assert page.count("<tr>") == 1 + 2 and "<th>too deep</th>" in page
    # Results compare by value, arrays included, without raising.
    assert plan == planner.path([0, 1], [[0, 0], [0.3, 0.1]], [0.45, 0.5], dt=0.1)
    assert plan != planner.path([0, 1], [[0, 0], [0.3, 0.2]], [0.45, 0.5], dt=0.1)
    assert space == planner.workspace((0.6, 0.8), 2, resolution=3) and space != plan
    assert len({plan, plan}) == 1


def test_scenarios_load_and_save_through_the_class(planner, tmp_path):
    scenario = planner.path([0, 1], [[0, 0], [0.3, 0.1]], [0.45, 0.5], dt=0.1).scenario()
    text = scenario.to_json()
    assert isinstance(text, str) and json.loads(text) == scenario.to_dict()
    assert json.loads(text)["hold_height"] == 1.2  # the shortest decimal of the float32
    path = tmp_path / "run.json"
    scenario.save(path)
    assert path.read_text() == text + "\n"
    back = trelkit.Scenario.load(path)
    assert back == scenario and hash(back) == hash(scenario) and back.step_count == 10
    assert back != trelkit.Scenario.load(path).__class__(
        back.kind, back.hold_height, back.sheet, back.po_initial, back.initial_formation,
        back.dt, back.motion[:-1])
    with pytest.raises(trelkit.scenario.InputError, match="no such file"):
        trelkit.Scenario.load(tmp_path / "missing.json")


def test_refused_formations_keep_the_pair_as_an_attribute():
    with pytest.raises(trelkit.InfeasibleFormationError) as caught:
        trelkit.solve(QUAD_HOLD_HEIGHT, QUAD_SHEET, infeasible(TEAM))
    margin = caught.value.margin
    assert margin.margin < 0 and margin == trelkit.feasibility_margin(QUAD_SHEET, infeasible(TEAM))
    assert caught.value.__notes__ == [margin.describe()]


IPYTHON_SESSION = """
    import numpy as np
    from IPython.core.interactiveshell import InteractiveShell
    shell = InteractiveShell.instance(colors="NoColor")
    shell.run_cell("import trelkit")
    shell.run_cell("trelkit.solve(1.0, [[0, 0], [1, 0], [0, 1]], [[0, 0], [5, 0], [0, 1]])")
    shell.run_cell("raise ValueError('not ours')")
"""


def test_ipython_shows_the_note_of_a_refused_formation():
    pytest.importorskip("IPython")
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    run = subprocess.run([sys.executable, "-c", textwrap.dedent(IPYTHON_SESSION)],
                         capture_output=True, text=True, env=environment, timeout=120)
    out = run.stdout + run.stderr
    assert "InfeasibleFormationError: robot formation is infeasible for the sheet shape" in out
    note = "robots 0 and 1 stand 5 apart, but the sheet vertices they hold are 1 apart"
    assert out.count(note) == 1, out
    assert "ValueError: not ours" in out  # other errors are left to the shell


def test_the_ipython_handler_defers_to_the_users_own():
    calls = []

    class Shell:
        custom_exceptions = (KeyError,)

        def set_custom_exc(self, *arguments):
            calls.append(arguments)

    assert not trelkit.frontends.install(Shell()) and calls == []
    Shell.custom_exceptions = ()
    assert trelkit.frontends.install(Shell()) and calls[0][0] == (trelkit.TrelError,)


def test_the_workspace_reports_its_progress(planner):
    calls = []
    planner.workspace((0.6, 0.8), 2, resolution=3, progress=lambda *done: calls.append(done))
    assert calls == [(k, 18) for k in range(1, 19)]


def test_progress_bars_draw_in_a_notebook_as_on_a_terminal(monkeypatch):
    import io

    from trelkit import progress

    class KernelStream(io.StringIO):
        """Stands for a Jupyter kernel's output stream: it is no terminal."""

    KernelStream.__module__ = "ipykernel.iostream"
    monkeypatch.setattr(progress, "_DELAY", 0.0)
    for stream, draws in ((KernelStream(), True), (io.StringIO(), False)):
        with progress.ProgressBar("workspace", stream) as bar:
            bar(3, 6)
            drawn = stream.getvalue()
        assert ("[###############...............] 3/6" in drawn) == draws
        assert stream.getvalue().endswith("\r") == draws  # cleared at the end
