"""`trelkit plan`: the planner on the command line (place, path, workspace)."""

from __future__ import annotations

import argparse
import csv
import io
import math
import sys
from pathlib import Path
from typing import Any, Callable

import numpy as np

from . import report, scenario
from .atomic import STDOUT, check_writable, write_text
from .paths import PathLimitError
from .planning import Planner, UnreachableTargetError, Workspace
from .scenario import REFERENCE_COMMENT, InputError

_COMMON = """\
The sheet is a point file (CSV x,y lines or JSON [[x, y], ...]); robot i holds vertex i. The
team frame has its origin at the team's centroid and its x axis along the heading: an offset
x, y is x along the heading and y across it. Depths are below the holding height. A value that
starts with a minus sign goes after an equals sign: --offset=-0.2,0.1."""

_PLACE_EPILOG = f"""\
example:
  trelkit plan place --sheet sheet.csv --hold-height 1.2 --offset 0.2,-0.1 --depth 0.8 \\
      -o team.csv && trelkit solve --sheet sheet.csv --formation team.csv --hold-height 1.2

Writes the formation as CSV (x,y per robot, absolute; --json for the whole placement) and a
summary on standard error. {_COMMON}"""

_PATH_EPILOG = f"""\
example:
  trelkit plan path --sheet sheet.csv --hold-height 1.2 --waypoints way.csv -o run.json \\
      --plot plan.png && trelkit simulate run.json -o path.csv

  trelkit plan path --sheet sheet.csv --hold-height 1.2 --waypoints way.csv -o run.json \\
      --heading 0,30,60 --start team.csv --max-robot-speed 0.5 \\
      --max-robot-acceleration 2 --max-object-acceleration 1 --summary plan.json

The waypoint file holds t, x, y, depth per line (CSV, a header allowed) or a JSON list of
[t, x, y, depth]: absolute object positions at rising times. The object follows a cubic
spline through them, at rest at the first and the last. Writes a fixed-step scenario (one
segment of velocities per step) that 'trelkit simulate' replays; --summary writes the plan's
figures (deviation, largest speeds and accelerations, limits) as JSON. A path that asks for
more than a limit allows is refused with the time and the limit. {_COMMON}"""

_WORKSPACE_EPILOG = f"""\
example:
  trelkit plan workspace --sheet sheet.csv --hold-height 1.2 --contraction 0.5,0.9 \\
      --x-range=-1,1 --y-range=-1,1 --plot workspace.png -o workspace.csv

One panel per depth (the depths of even draw-ins over the contraction range): which offsets
the planner reaches, and the planner's reason where it does not. -o writes the same grid: as
CSV (level, contraction, depth, x, y, reachable as 1 or 0, reason) or, for a name ending in
.json, as JSON; with -o the summary goes to standard error. {_COMMON}"""


_MODES = [
    ("place", "a formation that puts the object at an offset and depth",
     "A formation, with the given centroid and heading, whose stable branch nearest the target "
     "puts the object there (within 1e-4 of the sheet's extent).", _PLACE_EPILOG),
    ("path", "robot trajectories that carry the object along waypoints",
     "Robot trajectories for the fixed-step simulation that carry the object through the "
     "waypoints; the simulated path is checked against the plan.", _PATH_EPILOG),
    ("workspace", "a picture of the offsets a team reaches at a few depths",
     "Draw which object offsets (team frame) a team reaches at the depths of even draw-ins "
     "over a contraction range.", _WORKSPACE_EPILOG),
]


def add_parser(commands: Any, parser_class: type, formatter: type, wrap: Callable[[str], str],
               exit_status: str, checks: dict[str, Callable[[str], Any]]) -> None:
    """Adds `plan` with its three modes to the command line's subcommands."""
    plan = commands.add_parser(
        "plan", help="plan formations: place the object, follow a path, map the workspace",
        description=wrap("Plan where the robots must stand: to put the object at an offset and "
                         "depth (place), to carry it along waypoints (path), or map which "
                         "offsets and depths a team reaches (workspace)."),
        epilog=exit_status, formatter_class=formatter)
    modes = plan.add_subparsers(dest="mode", metavar="MODE", required=True,
                                parser_class=parser_class)
    place, path, workspace = (
        modes.add_parser(name, help=short, description=wrap(long),
                         epilog=epilog + "\n\n" + exit_status, formatter_class=formatter)
        for name, short, long, epilog in _MODES)
    number, pair = checks["number"], checks["pair"]
    for mode in (place, path, workspace):
        mode.add_argument("--sheet", metavar="FILE", required=True,
                          help="the sheet's vertices (CSV or JSON)")
        mode.add_argument("--hold-height", type=checks["positive"], metavar="H", required=True,
                          help="the common holding height")
        mode.add_argument("--min-spacing", type=number, metavar="S", default=0.0,
                          help="the least distance between two robots (default 0)")
    place.add_argument("--offset", type=pair, metavar="X,Y", required=True,
                       help="the object's offset from the team's centroid (team frame)")
    place.add_argument("--depth", type=number, metavar="D", required=True,
                       help="the object's depth below the holding height")
    place.add_argument("--centroid", type=pair, metavar="X,Y", default=(0.0, 0.0),
                       help="where the team's centroid stands (default 0,0)")
    place.add_argument("--heading", type=number, metavar="DEG", default=0.0,
                       help="the team's heading in degrees, counter-clockwise (default 0)")
    place.add_argument("--unambiguous", action="store_true",
                       help="look for a formation whose planned branch is the one a solve with "
                       "the default reference selects")
    place.add_argument("--json", action="store_true", help="write the placement as JSON")
    place.add_argument("-o", "--output", metavar="PATH", default=STDOUT,
                       help="where to write the formation (default: standard output)")
    place.add_argument("--plot", metavar="FILE.png", help="draw the planned problem")
    path.add_argument("--waypoints", metavar="FILE", required=True,
                      help="t, x, y, depth per waypoint (CSV or JSON)")
    path.add_argument("--heading", type=_headings, metavar="DEG[,DEG...]",
                      help="the team's heading in degrees: one value, or one a waypoint for a "
                      "turning route (default: the start formation's, or 0)")
    path.add_argument("--start", metavar="FILE",
                      help="the team as it stands at the first waypoint's time (x,y per robot, "
                      "absolute; CSV or JSON): the path starts from it")
    for limit, unit, what in (("robot-speed", "V", "every robot's speed"),
                              ("robot-acceleration", "A", "every robot's acceleration"),
                              ("object-speed", "V", "the object's speed"),
                              ("object-acceleration", "A", "the object's acceleration")):
        path.add_argument(f"--max-{limit}", type=checks["positive"], metavar=unit,
                          help=f"the most {what} may be (default: no limit)")
    path.add_argument("--offset", type=pair, metavar="X,Y",
                      help="carry the object at this offset (team frame; default: where an "
                      "even draw-in to each depth holds it)")
    path.add_argument("--dt", type=checks["positive"], metavar="DT",
                      default=scenario.DEFAULT_DT, help="the fixed time step (default 1/30)")
    path.add_argument("-o", "--output", metavar="PATH.json", default=STDOUT,
                      help="where to write the scenario (default: standard output)")
    path.add_argument("--plot", metavar="FILE.png",
                      help="draw the planned against the simulated path")
    path.add_argument("--summary", metavar="PATH.json",
                      help="write the plan's figures as JSON ('-': standard output)")
    workspace.add_argument("--contraction", type=pair, metavar="LO,HI", default=(0.5, 0.9),
                           help="the even draw-ins whose depths are mapped (default 0.5,0.9)")
    workspace.add_argument("--levels", type=_levels, metavar="K", default=3,
                           help=f"how many depths, at most {_MAX_LEVELS} (default 3)")
    workspace.add_argument("--x-range", type=pair, metavar="LO,HI",
                           help="offsets along the heading (default: the sheet's span)")
    workspace.add_argument("--y-range", type=pair, metavar="LO,HI",
                           help="offsets across the heading (default: the sheet's span)")
    workspace.add_argument("--resolution", type=int, metavar="N", default=15,
                           help="grid points a side (default 15)")
    workspace.add_argument("-o", "--output", metavar="PATH",
                           help="write the grid, one row a point: CSV, or JSON for a name "
                           "ending in .json ('-': CSV on standard output)")
    workspace.add_argument("--plot", metavar="FILE.png", help="where to draw the workspace")


# One panel a depth: more than this draws nothing legible, and each level's tables grow with it.
_MAX_LEVELS = 100


def _levels(text: str) -> int:
    try:
        count = int(text)
    except ValueError:
        count = 0
    if not 1 <= count <= _MAX_LEVELS:
        raise argparse.ArgumentTypeError(
            f"{text!r} is not a whole number from 1 to {_MAX_LEVELS}")
    return count


def _headings(text: str) -> tuple[float, ...]:
    """One heading or one a waypoint, in degrees, comma-separated."""
    try:
        values = tuple(float(cell) for cell in text.split(","))
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a list of numbers") from None
    if not all(math.isfinite(v) for v in values):
        raise argparse.ArgumentTypeError(f"{text!r} holds a number that is not finite")
    return values


def load_waypoints(path: str) -> tuple[np.ndarray, np.ndarray, np.ndarray]:
    """Times, positions (k, 2) and depths from a waypoint file."""
    text = scenario.read_text(path)
    if Path(path).suffix.lower() == ".json" or text.lstrip().startswith("["):
        doc = scenario.parse_json(text, path)
        if not isinstance(doc, list) or not all(
                isinstance(row, list) and len(row) == 4
                and all(isinstance(v, (int, float)) and not isinstance(v, bool) for v in row)
                for row in doc):
            raise InputError(path, "expected a list of [t, x, y, depth] numbers")
        rows = [[_float(v) for v in row] for row in doc]
    else:
        rows = scenario.csv_rows(text, path, ("t", "x", "y", "depth"), "waypoints")
    table = np.array(rows, dtype=np.float64).reshape(-1, 4)
    if not np.isfinite(table).all():
        raise InputError(path, "holds a number that is not finite")
    if len(table) < 2:
        raise InputError(path, "a path needs at least two waypoints")
    if not np.all(np.diff(table[:, 0]) > 0):
        raise InputError(path, "waypoint times must rise strictly")
    return table[:, 0], table[:, 1:3], table[:, 3]


def _float(value: int | float) -> float:
    try:
        return float(value)
    except OverflowError:  # an integer beyond any float: found below as not finite
        return math.inf


def _planner(args: argparse.Namespace) -> Planner:
    sheet = scenario.load_points(args.sheet, "sheet")
    scenario.check_sheet(sheet, args.sheet)
    try:
        return Planner(args.hold_height, sheet, min_spacing=args.min_spacing)
    except ValueError as error:
        raise InputError(args.sheet, str(error)) from None


def _numbers(values: Any) -> list[float]:
    return [report.number(v) for v in np.ravel(values)]


def command(args: argparse.Namespace, helpers: dict[str, Callable[..., Any]]) -> int:
    """Runs one mode; errors are raised as the command line's own exceptions."""
    if args.mode == "place":
        return _place(args, helpers)
    if args.mode == "path":
        return _path(args, helpers)
    return _workspace(args, helpers)


def _place(args: argparse.Namespace, helpers: dict[str, Callable[..., Any]]) -> int:
    check_writable(args.output)
    suffix = helpers["picture_suffix"](args.plot) if args.plot else None
    planner = _planner(args)
    heading = math.radians(args.heading)
    try:
        placement = planner.place(args.offset, args.depth, centroid=args.centroid,
                                  heading=heading, unambiguous=args.unambiguous)
    except ValueError as error:
        if isinstance(error, UnreachableTargetError):
            raise helpers["unreachable"](str(error)) from None
        raise helpers["usage"](str(error)) from None
    if args.json:
        doc = {"formation": [_numbers(p) for p in placement.formation],
               "po": _numbers(placement.po), "taut_cables": list(placement.taut_cables),
               "offset": _numbers(placement.offset), "depth": report.number(placement.depth),
               "miss": placement.miss, "iterations": placement.iterations}
        write_text(args.output, report.dumps(doc) + "\n")
    else:
        # The planned object as the reference `trelkit solve --formation` selects by: a
        # comment line, so that readers of plain x,y files skip it.
        reference = REFERENCE_COMMENT + ",".join(repr(v) for v in _numbers(placement.po))
        lines = [reference, "x,y"] + [",".join(repr(v) for v in _numbers(p))
                                      for p in placement.formation]
        write_text(args.output, "\n".join(lines) + "\n")
    po = placement.po
    print(f"object at ({po[0]:.6g}, {po[1]:.6g}, {po[2]:.6g}): offset "
          f"({placement.offset[0]:.6g}, {placement.offset[1]:.6g}), depth "
          f"{placement.depth:.6g}, taut cables {' '.join(map(str, placement.taut_cables))}; "
          f"{placement.miss:.2g} of the sheet's extent from the target", file=sys.stderr)
    if not placement.unique:
        nearest = min(other.distance for other in placement.others)
        if placement.default_selects_planned:
            choice = "the planned one"
        else:
            away = placement.others[placement.default_choice].distance
            choice = f"another, {away:.6g} away"
        print(f"warning: the formation holds the object on {len(placement.others)} other "
              f"stable branch(es) too, the nearest {nearest:.6g} from the planned one; a solve "
              f"with the default reference selects {choice}", file=sys.stderr)
    if args.plot:
        from .equilibrium import solve

        target = np.array([*po[:2], po[2]], dtype=np.float32)
        found = solve(args.hold_height, planner.sheet, placement.formation, reference=target)
        helpers["save_figure"](found.plot, args.plot, suffix)
        print(f"picture written to {args.plot}", file=sys.stderr)
    return 0


def _path(args: argparse.Namespace, helpers: dict[str, Callable[..., Any]]) -> int:
    check_writable(args.output)
    if args.summary is not None:
        if args.summary == STDOUT and args.output == STDOUT:
            raise helpers["usage"]("the scenario and --summary cannot both go to standard "
                                   "output: give -o or another --summary")
        check_writable(args.summary)
    suffix = helpers["picture_suffix"](args.plot) if args.plot else None
    planner = _planner(args)
    times, positions, depths = load_waypoints(args.waypoints)
    start = None if args.start is None else scenario.load_points(args.start, "start formation")
    heading: Any = None
    if args.heading is not None:
        if len(args.heading) not in (1, len(times)):
            raise helpers["usage"](f"--heading takes one value or {len(times)}, one a "
                                   f"waypoint; got {len(args.heading)}")
        degrees = np.radians(np.array(args.heading))
        heading = float(degrees[0]) if len(degrees) == 1 else degrees
    try:
        plan = planner.path(times, positions, depths, heading=heading, offset=args.offset,
                            dt=args.dt, start=start, max_robot_speed=args.max_robot_speed,
                            max_robot_acceleration=args.max_robot_acceleration,
                            max_object_speed=args.max_object_speed,
                            max_object_acceleration=args.max_object_acceleration)
    except ValueError as error:
        if isinstance(error, (UnreachableTargetError, PathLimitError)):
            raise helpers["unreachable"](str(error)) from None
        about_start = args.start is not None and str(error).startswith(("start", "the start"))
        raise InputError(args.start if about_start else args.waypoints, str(error)) from None
    write_text(args.output, plan.scenario().to_json() + "\n")
    if args.summary is not None:
        write_text(args.summary, report.dumps(plan.to_dict()) + "\n")
    verdict = "within" if plan.within_tolerance else "NOT within"
    print(f"{len(plan.times) - 1} steps of {plan.dt:g}: the simulated object stays within "
          f"{plan.deviation:.3g} of the plan ({verdict} the tolerance {plan.tolerance:.3g}); "
          f"largest step {plan.largest_move:.3g} (planned {plan.planned_step:.3g}); robots "
          f"up to speed {plan.largest_robot_speed:.3g} and acceleration "
          f"{plan.largest_robot_acceleration:.3g}, the object up to "
          f"{plan.largest_object_speed:.3g} and {plan.largest_object_acceleration:.3g}",
          file=sys.stderr)
    if args.plot:
        helpers["save_figure"](plan.plot, args.plot, suffix)
        print(f"picture written to {args.plot}", file=sys.stderr)
    return 0 if plan.within_tolerance else 4


def _workspace(args: argparse.Namespace, helpers: dict[str, Callable[..., Any]]) -> int:
    if args.output is None and args.plot is None:
        raise helpers["usage"]("give --plot, -o or both: the workspace goes nowhere")
    if args.output is not None:
        check_writable(args.output)
    check_writable(STDOUT)  # the summary goes there, or the grid
    suffix = helpers["picture_suffix"](args.plot) if args.plot else None
    planner = _planner(args)
    try:
        space = planner.workspace(args.contraction, args.levels, args.x_range, args.y_range,
                                  args.resolution)
    except ValueError as error:
        raise helpers["usage"](str(error)) from None
    if args.output is not None:
        write_text(args.output, _workspace_text(space, args.output))
    summary = sys.stdout if args.output is None else sys.stderr
    for depth, a, reached in zip(space.depths, space.contractions, space.reachable):
        print(f"depth {depth:.6g} (even draw-in {a:.3g}): {reached.mean():.0%} of the "
              f"offsets reachable", file=summary)
    if args.plot:
        helpers["save_figure"](space.plot, args.plot, suffix)
        print(f"picture written to {args.plot}", file=sys.stderr)
    return 0


WORKSPACE_COLUMNS = ("level", "contraction", "depth", "x", "y", "reachable", "reason")


def _workspace_text(space: Workspace, path: str) -> str:
    """The grid as JSON (`Workspace.to_dict`) for a .json name, as CSV otherwise."""
    if Path(path).suffix.lower() == ".json":
        return report.dumps(space.to_dict()) + "\n"
    stream = io.StringIO()
    out = csv.writer(stream, lineterminator="\n")
    out.writerow(WORKSPACE_COLUMNS)
    for level, a, depth, x, y, reached, reason in space.cells():
        out.writerow([level, repr(a), repr(depth), repr(x), repr(y), int(reached), reason])
    return stream.getvalue()
