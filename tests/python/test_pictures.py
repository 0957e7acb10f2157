"""Pictures drawn from Python results: every result draws itself, and each view's parts sit
where a reader can see them (cables above the object, legends off the data, names apart)."""

import json

import numpy as np
import pytest
from trel_fixtures import (
    MIXED_FORMATION,
    MIXED_HOLD_HEIGHT,
    MIXED_SHEET,
    QUAD_HOLD_HEIGHT,
    QUAD_SHEET,
    drawn_in,
    infeasible,
)

import trelkit
from trelkit import cli, default_scenario

pytest.importorskip("matplotlib")
from matplotlib.axes import Axes  # noqa: E402
from matplotlib.backends.backend_agg import FigureCanvasAgg  # noqa: E402
from matplotlib.figure import Figure  # noqa: E402

from trelkit import plotting  # noqa: E402
from trelkit.running import Run  # noqa: E402
from trelkit.scenario import FIXED_STEP, Scenario, Segment  # noqa: E402

QUAD_TEAM = drawn_in(QUAD_SHEET, 0.85, angle=0.2, shift=(3.0, -2.0))
MAGIC = {"png": b"\x89PNG", "svg": b"<?xml", "pdf": b"%PDF"}


def drawn(figure):
    FigureCanvasAgg(figure)
    figure.canvas.draw()
    return figure


def overlap(a, b):
    """Whether two display boxes share some area."""
    return a.x0 < b.x1 and b.x0 < a.x1 and a.y0 < b.y1 and b.y0 < a.y1


def axes_of(figure):
    return [ax for ax in figure.get_children() if isinstance(ax, Axes)]


def inset_axes(ax):
    return [child for child in ax.get_children() if isinstance(child, Axes)]


@pytest.fixture(scope="module")
def demo():
    problem = default_scenario.default_problem()
    return trelkit.solve(problem.hold_height, problem.sheet, problem.formation,
                         reference=problem.reference, weight=9.81)


def tall_scenario():
    """The demo team carried 0.6 a second northwards while turning at 1.5 rad/s, for 300
    steps: a path six times as tall as it is wide."""
    base = default_scenario.default_scenario()
    motion = (Segment(300, travel=np.float32([0.0, 0.6]), turn_rate=1.5),)
    return Scenario(FIXED_STEP, base.hold_height, base.sheet, base.po_initial,
                    base.initial_formation, base.dt, motion)


@pytest.fixture(scope="module")
def tall_run():
    return tall_scenario().run()


@pytest.fixture(scope="module")
def planner():
    return trelkit.Planner(1.2, [[0, 0], [2.2, 0.1], [2.6, 1.7], [1.1, 2.5], [-0.4, 1.5]])


@pytest.fixture(scope="module")
def workspace(planner):
    return planner.workspace((0.5, 0.9), 3, None, None, 5)


def test_every_result_draws_a_figure_or_into_the_given_axes(demo, tall_run, planner,
                                                            workspace):
    plan = planner.path([0.0, 1.0], [[0.0, 0.0], [0.5, 0.2]], [0.8, 0.9])
    cases = {
        "equilibria": (demo.plot, {}),
        "equilibria side": (demo.plot, {"view": "side"}),
        "branch": (demo[1].plot, {}),
        "run": (tall_run.plot, {}),
        "run height": (tall_run.plot, {"view": "height"}),
        "path plan": (plan.plot, {}),
        "workspace": (workspace.plot, {"level": 2}),
    }
    for name, (plot, options) in cases.items():
        if not options:
            figure = drawn(plot())
            assert isinstance(figure, Figure) and len(axes_of(figure)) >= 2, name
        ax = Figure().subplots()
        assert plot(ax, **options) is ax, name
        assert ax.lines or ax.images, name
    assert len(cases) == 7


def test_a_branch_draws_itself_with_its_team_and_says_so_when_it_has_none(demo):
    ax = demo[2].plot(Figure().subplots())
    objects = [line for line in ax.lines if line.get_marker() == "o" and line.get_ms() == 11]
    (shown,) = objects
    np.testing.assert_allclose(np.ravel(shown.get_data()), demo[2].po[:2])
    alone = trelkit.Branch.from_dict(demo[2].to_dict())
    with pytest.raises(ValueError, match="Equilibria.plot"):
        alone.plot()


def slack_lines(ax):
    return [line for line in ax.lines
            if line.get_color() == plotting.SLACK and line.get_linestyle() == "--"]


def test_slack_cables_run_from_the_holding_point_and_never_below_the_object(demo):
    hold = float(np.float32(demo.hold_height))
    checked = 0
    for branch in demo:
        ax = demo.plot(Figure().subplots(), branch=branch.index, view="side")
        lines = slack_lines(ax)
        assert len(lines) == demo.robot_count - len(branch.taut_cables)
        for line in lines:
            z = np.asarray(line.get_ydata(), dtype=np.float64)
            assert z.max() == pytest.approx(hold)
            assert z.min() >= float(branch.po[2]) - 1e-9  # never sagging under the load
            checked += 1
    assert checked >= 4


def test_an_infeasible_formation_draws_the_team_with_the_overstretched_pair_marked():
    team = infeasible(QUAD_TEAM)
    with pytest.raises(trelkit.InfeasibleFormationError) as caught:
        trelkit.solve(QUAD_HOLD_HEIGHT, QUAD_SHEET, team)
    found = caught.value.equilibria
    assert len(found) == 0 and found.margin.margin < 0
    figure = drawn(found.plot())
    plan = axes_of(figure)[0]
    marked = [line for line in plan.lines if line.get_color() == plotting.FAILED]
    (bar,) = marked
    i, j = found.margin.robots
    np.testing.assert_allclose(np.column_stack(bar.get_data()), team[[i, j]])
    assert f"robots {i} and {j} overstretch" in figure._suptitle.get_text()


def test_the_top_view_of_a_tall_path_fits_its_data_and_keeps_the_legend_off_it(tall_run):
    figure = drawn(tall_run.plot())
    plan = axes_of(figure)[0]
    team = np.concatenate(tall_run.formations)
    margin = 0.1 * np.ptp(team, axis=0).max()  # one margin all round, no empty band
    for limits, values in ((plan.get_xlim(), team[:, 0]), (plan.get_ylim(), team[:, 1])):
        assert 0 < values.min() - limits[0] <= margin and 0 < limits[1] - values.max() <= margin
    box = plan.get_window_extent()
    x, y = plan.get_xlim(), plan.get_ylim()
    assert box.height / box.width == pytest.approx((y[1] - y[0]) / (x[1] - x[0]), rel=0.02)
    legend = plan.get_legend().get_window_extent()
    for ax in axes_of(figure) + inset_axes(plan):
        assert not overlap(legend, ax.get_window_extent())
    # The robots are numbered beside their final positions (bold) and their start (grey).
    for weight, formation in (("bold", tall_run.formations[-1]),
                              ("normal", tall_run.formations[0])):
        numbers = {t.get_text(): t.xy for t in plan.texts
                   if t.get_text().isdigit() and t.get_fontweight() == weight}
        assert set(numbers) == {str(i) for i in range(5)}
        for i in range(5):
            assert np.hypot(*(np.asarray(numbers[str(i)]) - formation[i])) < 1e-6


def synthetic_run(taut_sets):
    """A recorded path with the given taut set per step and the object at rest."""
    base = default_scenario.default_scenario()
    run = Run(base)
    for step, cables in enumerate(taut_sets):
        run.times.append(step * base.dt)
        run.record(base.initial_formation, np.float32([3.0, 2.0, 0.8]), cables)
    return run


def taut_names(run):
    ax = Figure(figsize=(8, 3)).subplots()
    plotting.draw_height(ax, run)
    drawn(ax.figure)
    return [t for t in ax.texts if t.get_text().startswith("taut ")], ax


def test_taut_sets_are_named_where_they_hold_and_the_names_never_overprint():
    steady = [(0, 1, 2)] * 40 + [(1, 2, 3)] * 40 + [(0, 1, 3)] * 40
    names, _ = taut_names(synthetic_run(steady))
    assert [t.get_text() for t in names] == ["taut 0 1 2", "taut 1 2 3", "taut 0 1 3"]
    flicker = [(0, 1, 2)] * 30 + [((1, 2, 3), (0, 1, 3))[k % 2] for k in range(40)]
    flicker += [(0, 2, 3)] * 50
    names, ax = taut_names(synthetic_run(flicker))
    assert [t.get_text() for t in names] == ["taut 0 1 2", "taut 0 2 3"]
    boxes = [t.get_window_extent() for t in names]
    assert not overlap(*boxes)
    legend = [t.get_text() for t in ax.get_legend().get_texts()]
    assert "40 short-lived taut sets not named (the path CSV lists every step's)" in legend


def test_the_workspace_legend_covers_no_panel(workspace):
    figure = drawn(workspace.plot())
    panels = [ax for ax in axes_of(figure) if ax.images]
    assert len(panels) == 3
    (legend,) = [ax.get_legend() for ax in axes_of(figure) if ax.get_legend() is not None]
    for ax in panels:
        assert not overlap(legend.get_window_extent(), ax.get_window_extent())


def test_the_picture_types_accepted_are_the_ones_the_refusal_lists(tmp_path, capsys,
                                                                   monkeypatch, demo):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "p.json").write_text(json.dumps({
        "hold_height": float(demo.hold_height), "sheet": demo.sheet.tolist(),
        "formation": demo.formation.tolist()}))
    for suffix in ("jpg", "bmp", "eps"):
        assert cli.main(["solve", "p.json", "--plot", f"x.{suffix}"]) == cli.EXIT_BAD_INPUT
        listed = capsys.readouterr().err.rsplit("(use ", 1)[1].rstrip(")\n")
        assert listed == ", ".join(f".{s}" for s in plotting.picture_formats())
    assert plotting.picture_formats() == ("png", "svg", "pdf")
    for suffix in plotting.picture_formats():
        assert cli.main(["solve", "p.json", "--plot", f"x.{suffix}"]) == cli.EXIT_OK
        assert (tmp_path / f"x.{suffix}").read_bytes().startswith(MAGIC[suffix])
    capsys.readouterr()


def test_equilibria_read_back_from_their_dict_and_json():
    found = trelkit.solve(MIXED_HOLD_HEIGHT, MIXED_SHEET, MIXED_FORMATION, weight=2.5)
    assert len(found.stable) == 2 and len(found) > 2
    again = trelkit.Equilibria.from_dict(json.loads(json.dumps(found.to_dict())))
    assert again == found and again.selected == found.selected
    for a, b in zip(again, found):
        np.testing.assert_array_equal(a.tension, b.tension)
        np.testing.assert_array_equal(a.cable_lengths, b.cable_lengths)
    assert again.to_dict() == found.to_dict()
