"""The trelkit command line: solve a problem, run a simulation scenario, plan formations, or
show the demo.

Exit status: 0 success; 1 an output path that cannot be written or would replace an input, or
an optional library that is missing (found before any work), an output that fails (standard
output closed or full), memory that runs out, or an unexpected fault; 2 bad usage or a bad
input file; 3 the engine found no usable branch (infeasible formation, no solution, no stable
solution) or the planner no formation for a target; 4 a simulation ran to its end but some of
its steps failed (they are reported and recorded, and the run goes on as the simulations do),
or a planned path's simulation strayed beyond its tolerance. Every error is one line on
standard error; `--debug` (or the environment variable TRELKIT_DEBUG=1) shows an unexpected
fault's traceback instead. SIGTERM and SIGHUP end a run as Ctrl-C does (status 128 + the
signal's number), removing temporary files.
"""

from __future__ import annotations

import argparse
import csv
import importlib.util
import os
import signal
import sys
import textwrap
from pathlib import Path
from typing import Any, Callable, NoReturn, Sequence

import numpy as np

from _trelkit import TrelError, __version__

from . import default_scenario, plan_command, report, scenario
from .atomic import STDOUT, OutputError, atomic_path, check_distinct, check_writable, open_text
from .atomic import write_text
from .explain import one_line
from .exits import detach_stdout, first_line, out_of_memory, termination_as_interrupt
from .progress import ProgressBar
from .running import Run, run
from .scenario import MAX_STEPS, InputError, Problem, Scenario
from .equilibrium import solve_or_fail
from .results import Equilibria

EXIT_OK = 0
EXIT_UNAVAILABLE = 1
EXIT_BAD_INPUT = 2
EXIT_NO_SOLUTION = 3
EXIT_FAILED_STEPS = 4

DEMO_PICTURE = "trelkit-demo.png"
DEBUG_VARIABLE = "TRELKIT_DEBUG"


class Unavailable(Exception):
    """An optional library that a requested output needs is not installed."""


class UsageError(Exception):
    """Arguments that do not make a complete request."""


class _SolverFailure(Exception):
    def __init__(self, error: TrelError) -> None:
        super().__init__(one_line(error))


class _Unreachable(Exception):
    """A target the planner cannot reach (the message names why and the nearest one)."""


class _Parser(argparse.ArgumentParser):
    """Reports a usage error as one line (no usage text), for main() to exit with status 2."""

    def error(self, message: str) -> NoReturn:
        raise UsageError(f"{self.prog}: error: {message}")


# ------------------------------------------------------------------------------------------
# Arguments


_EXIT_STATUS = """\
exit status: 0 ok; 1 an output path cannot be written or would replace an input, an output
  fails (standard output closed or full), memory runs out, an unexpected fault (trelkit
  --debug or TRELKIT_DEBUG=1 shows its traceback), or matplotlib/Pillow is missing;
  2 bad usage or input file; 3 no usable branch (infeasible formation, no (stable) solution),
  an unreachable target or a path beyond its limits;
  4 a simulation finished, but some of its steps failed, or a planned path's simulation
  strayed beyond its tolerance"""

_SOLVE_EPILOG = f"""\
example:
  trelkit solve --sheet sheet.csv --formation team.csv --hold-height 1.2 --weight 9.81

Point files are CSV (one x,y or x y pair a line, comma- or whitespace-separated; a header line
and # comments allowed, as numpy.savetxt writes them) or JSON ([[x, y], ...]). A scenario file
is a JSON object with hold_height, sheet, formation and optionally reference [x, y, z]. po x, y
are in the formation's coordinates, po z above the floor, vo in the sheet's coordinates.

{_EXIT_STATUS}"""

_SIMULATE_EPILOG = f"""\
example:
  trelkit demo --no-plot --save-scenario run.json && trelkit simulate run.json -o path.csv

Fixed-step scenario: {{hold_height, sheet, initial_formation, po_initial?, dt?, motion: [{{steps,
velocity: [[vx, vy], ...] or [vx, vy]}} or {{steps, travel: [vx, vy], turn_rate}}]}}. Manual
scenario: {{hold_height, sheet, formations: [[[x, y], ...], ...], po_initial?}}. The path CSV has
step, t (fixed-step; step * dt), the object's x, y, z (absolute, z above the floor), taut_cables,
error, and every robot's absolute position robot<i>_x, robot<i>_y. A run takes at most
{MAX_STEPS} steps (as many as 'plan path' writes). The path goes out row by row as the run goes
to standard output or a pipe, so an interrupted run leaves the steps done; a file (-o) is
written beside its name and appears when the run ends, so an interrupted run leaves an old
file as it was.

{_EXIT_STATUS}"""

_DEMO_EPILOG = f"""\
example:
  trelkit demo --plot demo.svg --save-scenario run.json

{_EXIT_STATUS}"""


def _wrap(text: str) -> str:
    """A paragraph wrapped for a terminal (the help keeps the epilogs' own line breaks)."""
    return textwrap.fill(text, 92)


def _parser(prog: str) -> argparse.ArgumentParser:
    raw = argparse.RawDescriptionHelpFormatter
    parser = _Parser(
        prog=prog,
        description=_wrap(
            "Where an object comes to rest when a team of robots carries it on a "
            "flexible sheet: solve one formation, simulate a moving team, plan formations, or "
            "run the demo."),
        epilog=_EXIT_STATUS,
        formatter_class=raw,
    )
    parser.add_argument("--version", action="version", version=f"trelkit {__version__}")
    parser.add_argument("--debug", action="store_true",
                        help=f"show the traceback of an unexpected fault (or set "
                        f"{DEBUG_VARIABLE}=1)")
    commands = parser.add_subparsers(dest="command", metavar="COMMAND", required=True)

    solve_cmd = commands.add_parser(
        "solve",
        help="solve one formation and list its branches",
        description=_wrap(
            "Solve one formation: every equilibrium branch of the object, with the "
            "stable branch nearest to the reference marked '*', and the robot pair closest to "
            "overstretching the sheet. Give a scenario JSON file, or --sheet, --formation and "
            "--hold-height (options override the scenario's values)."),
        epilog=_SOLVE_EPILOG,
        formatter_class=raw,
    )
    solve_cmd.add_argument("scenario", nargs="?", metavar="SCENARIO.json",
                           help="JSON file with hold_height, sheet, formation [, reference]")
    solve_cmd.add_argument("--sheet", metavar="FILE", help="the sheet's vertices (CSV or JSON)")
    solve_cmd.add_argument("--formation", metavar="FILE",
                           help="the robots' positions, robot i holding vertex i (CSV or JSON)")
    solve_cmd.add_argument("--hold-height", type=_positive_float, metavar="H",
                           help="the common holding height")
    solve_cmd.add_argument("--reference", type=_point3, metavar="X,Y,Z",
                           help="mark the stable branch nearest to this point (default: the "
                           "formation file's '# reference: x,y,z' line, else the floor under "
                           "the formation's centroid)")
    solve_cmd.add_argument("--weight", type=_positive_float, metavar="W",
                           help="the object's weight: list each taut cable's tension (same unit)")
    solve_cmd.add_argument("--json", action="store_true", help="print JSON instead of a table")
    solve_cmd.add_argument("-o", "--output", metavar="PATH", default=STDOUT,
                           help="where to write the table or JSON (default: standard output)")
    solve_cmd.add_argument("--plot", metavar="FILE.png",
                           help="draw the problem (top and side view) into this picture")

    simulate_cmd = commands.add_parser(
        "simulate",
        help="run a simulation scenario and write the object's path",
        description=_wrap(
            "Run a fixed-step or manual simulation scenario and write the tracked "
            "object path as CSV. Failed steps are reported on stderr, the run goes on, and the "
            "exit status is then 4."),
        epilog=_SIMULATE_EPILOG,
        formatter_class=raw,
    )
    simulate_cmd.add_argument("scenario", metavar="SCENARIO.json", help="the scenario file")
    simulate_cmd.add_argument("-o", "--output", metavar="PATH.csv", default=STDOUT,
                              help="where to write the path CSV (default: standard output)")
    simulate_cmd.add_argument("--plot", metavar="FILE.png",
                              help="draw the path and the object's height over time")
    simulate_cmd.add_argument("--gif", metavar="FILE.gif",
                              help="write an animation of the run (needs Pillow)")

    plan_command.add_parser(commands, _Parser, raw, _wrap, _EXIT_STATUS,
                            {"number": _finite_float, "positive": _positive_float,
                             "pair": _point2})

    demo_cmd = commands.add_parser(
        "demo",
        help="solve and simulate the built-in five-robot example",
        description=_wrap(
            "Solve the built-in problem (five robots holding an irregular pentagon "
            "sheet at 1.2, turned by 25 degrees, moved to (3, 2), drawn in unevenly), print its "
            "branches, simulate the team crossing the floor while turning, and draw both."),
        epilog=_DEMO_EPILOG,
        formatter_class=raw,
    )
    demo_cmd.add_argument("--plot", metavar="FILE.png", default=DEMO_PICTURE,
                          help=f"where to draw the demo (default: ./{DEMO_PICTURE})")
    demo_cmd.add_argument("--no-plot", action="store_true", help="draw nothing")
    demo_cmd.add_argument("--gif", metavar="FILE.gif", help="also write an animation")
    demo_cmd.add_argument("--save-scenario", metavar="FILE.json",
                          help="write the demo's simulation scenario, a template for 'simulate' "
                          "(- for standard output)")
    return parser


def _number(text: str) -> float:
    try:
        return float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a number") from None


def _single(value: float) -> bool:
    """Whether `value` is finite and stays finite in single precision, as the engine takes it."""
    return bool(np.isfinite(value)) and abs(value) <= float(np.finfo(np.float32).max)


def _positive_float(text: str) -> float:
    value = _number(text)
    if np.isfinite(value) and not _single(value):
        raise argparse.ArgumentTypeError(f"{text!r} is not a finite single-precision number")
    if not np.isfinite(value) or not value > 0:
        raise argparse.ArgumentTypeError(f"{text!r} is not a positive number")
    return value


def _finite_float(text: str) -> float:
    value = _number(text)
    if np.isfinite(value) and not _single(value):
        raise argparse.ArgumentTypeError(f"{text!r} is not a finite single-precision number")
    if not np.isfinite(value):
        raise argparse.ArgumentTypeError(f"{text!r} is not a finite number")
    return value


def _numbers(text: str, names: str) -> list[float]:
    """Comma-separated finite numbers, one for each letter of `names` (as "x,y")."""
    cells = text.split(",")
    count = {2: "two", 3: "three"}[len(names.split(","))]
    try:
        values = [float(c) for c in cells]
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not {count} numbers {names}") from None
    if len(values) != len(names.split(",")) or not all(_single(v) for v in values):
        raise argparse.ArgumentTypeError(f"{text!r} is not {count} finite numbers {names}")
    return values


def _point2(text: str) -> tuple[float, float]:
    x, y = _numbers(text, "x,y")
    return x, y


def _point3(text: str) -> np.ndarray:
    return np.array(_numbers(text, "x,y,z"), dtype=np.float32)


# ------------------------------------------------------------------------------------------
# Output files


def _need_matplotlib() -> None:
    if importlib.util.find_spec("matplotlib") is None:
        raise Unavailable("drawing pictures needs matplotlib; on Debian: apt install "
                          "python3-matplotlib")


def _picture_suffix(path: str) -> str:
    """Checks, before any work, that a picture can be drawn and saved under `path`."""
    check_writable(path, allow_stdout=False)
    _need_matplotlib()
    from .plotting import picture_formats

    suffix = Path(path).suffix.lower().lstrip(".")
    formats = picture_formats()
    if suffix not in formats:
        known = ", ".join(f".{s}" for s in formats)
        raise InputError(path, f"cannot draw a picture of type '.{suffix}' (use {known})")
    return suffix


def _check_gif(path: str) -> None:
    check_writable(path, allow_stdout=False)
    _need_matplotlib()
    if importlib.util.find_spec("PIL") is None:
        raise Unavailable("writing an animated GIF needs Pillow; on Debian: apt install "
                          "python3-pil")
    if Path(path).suffix.lower() != ".gif":
        raise InputError(path, "an animation is written as GIF: give a file name ending in .gif")


def _save_figure(make_figure: Callable[[], Any], path: str, suffix: str) -> None:
    from .plotting import save

    figure = make_figure()
    try:
        with atomic_path(path, seeks=True) as temporary:
            save(figure, temporary, suffix)
    except OSError as error:
        raise OutputError(f"{path}: {(error.strerror or str(error)).lower()}") from None


def _save_gif(result: Run, path: str) -> None:
    from .plotting import save_animation

    try:
        with ProgressBar("drawing") as bar, atomic_path(path, seeks=True) as temporary:
            save_animation(result, temporary, progress=bar)
    except OSError as error:
        raise OutputError(f"{path}: {(error.strerror or str(error)).lower()}") from None


def _time(seconds: float) -> str:
    """A time step * dt in double precision, without the last digit's rounding noise."""
    return format(seconds, ".12g")


def _path_header(plan: Scenario) -> list[str]:
    fixed = plan.kind == scenario.FIXED_STEP
    robots = [f"robot{i}_{axis}" for i in range(plan.robot_count) for axis in "xy"]
    return ["step"] + (["t"] if fixed else []) + ["x", "y", "z", "taut_cables", "error",
                                                        "jump"] + robots


def _path_row(result: Run, step: int) -> list[Any]:
    position = result.positions[step]
    coordinates = [""] * 3
    if np.isfinite(position).all():
        coordinates = [repr(v) for v in report.numbers(position)]
    fixed = result.scenario.kind == scenario.FIXED_STEP
    time = [_time(result.times[step])] if fixed else []
    taut = " ".join(map(str, result.taut_cables[step]))
    team = [repr(v) for v in report.numbers(result.formations[step].ravel())]
    jump = result.jumps[step]
    return ([step] + time + coordinates
            + [taut, result.errors[step] or "", "" if jump is None else repr(jump)] + team)


# ------------------------------------------------------------------------------------------
# Commands


def _problem(args: argparse.Namespace) -> Problem:
    fields: dict[str, Any] = {}
    source = None
    if args.scenario:
        fields = scenario.load_problem_fields(args.scenario)
        source = args.scenario
    if args.sheet:
        fields["sheet"] = scenario.load_points(args.sheet, "sheet")
        scenario.check_sheet(fields["sheet"], args.sheet)
    if args.formation:
        fields["formation"] = scenario.load_points(args.formation, "formation")
        if args.reference is None:
            # A planned formation names its object: the default reference then selects it.
            planned = scenario.formation_reference(args.formation)
            if planned is not None:
                fields["reference"] = planned
    if args.hold_height is not None:
        fields["hold_height"] = args.hold_height
    if args.reference is not None:
        fields["reference"] = args.reference
    fields["weight"] = args.weight
    for key, option in (("sheet", "--sheet FILE"), ("formation", "--formation FILE"),
                        ("hold_height", "--hold-height H")):
        if key not in fields and source is None:
            raise UsageError(f"no {key.replace('_', ' ')}: give {option} or a scenario file")
        if key not in fields:
            raise InputError(source, f"no {key!r}, and no {option} given")
    scenario.check_formation(fields["formation"], fields["sheet"], args.formation or source)
    return Problem(fields["hold_height"], fields["sheet"], fields["formation"],
                   fields.get("reference"), fields["weight"])


def _solve(problem: Problem) -> tuple[Equilibria, TrelError | None]:
    return solve_or_fail(problem.hold_height, problem.sheet, problem.formation,
                         reference=problem.reference, weight=problem.weight)


def _command_solve(args: argparse.Namespace) -> int:
    check_writable(args.output)
    suffix = _picture_suffix(args.plot) if args.plot else None
    found, error = _solve(_problem(args))
    if args.json:
        write_text(args.output, report.dumps(report.solve_json(found, error)) + "\n")
    elif found.branches or error is None:
        write_text(args.output, report.branch_table(found) + "\n")
    if args.plot:  # a failed formation too: the picture shows the team and why
        _save_figure(found.plot, args.plot, suffix)
        print(f"picture written to {args.plot}", file=sys.stderr)
    if error is not None:
        raise _SolverFailure(error)
    return EXIT_OK


def _simulate(plan: Scenario, label: str,
              on_record: Callable[[Run, int], None] | None = None) -> Run:
    """Runs the scenario; failed steps are reported on stderr as they happen."""
    with ProgressBar(label) as bar:
        def failed(step: int, message: str) -> None:
            what = "step" if plan.kind == scenario.FIXED_STEP else "formation"
            bar.message(f"{what} {step} failed: {message}")

        try:
            result = run(plan, progress=bar, on_failure=failed, on_record=on_record)
        except TrelError as error:
            raise _SolverFailure(error) from None
    if result.failures:
        if plan.kind == scenario.FIXED_STEP:
            counted = f"{plan.step_count} steps"
        else:
            counted = f"{len(plan.formations)} formations"
        print(f"{len(result.failures)} of {counted} failed", file=sys.stderr)
    return result


def _command_simulate(args: argparse.Namespace) -> int:
    check_writable(args.output)
    suffix = _picture_suffix(args.plot) if args.plot else None
    if args.gif:
        _check_gif(args.gif)
    plan = scenario.load_scenario(args.scenario)
    with open_text(args.output) as stream:
        out = csv.writer(stream, lineterminator="\n")

        def write_row(result: Run, step: int) -> None:
            if step == 0:
                out.writerow(_path_header(plan))
            out.writerow(_path_row(result, step))
            stream.flush()  # what is done is out, should the run be stopped

        result = _simulate(plan, "simulating", on_record=write_row)
    if args.plot:
        _save_figure(result.plot, args.plot, suffix)
        print(f"picture written to {args.plot}", file=sys.stderr)
    if args.gif:
        _save_gif(result, args.gif)
        print(f"animation written to {args.gif}", file=sys.stderr)
    return EXIT_FAILED_STEPS if result.failures else EXIT_OK


def _command_demo(args: argparse.Namespace) -> int:
    check_writable(STDOUT)  # the tables go there
    draw = not args.no_plot
    if args.save_scenario:
        check_writable(args.save_scenario)
    suffix = _picture_suffix(args.plot) if draw else None
    if args.gif:
        _check_gif(args.gif)
    found, error = _solve(default_scenario.default_problem())
    print(report.branch_table(found))
    if error is not None:
        raise _SolverFailure(error)
    plan = default_scenario.default_scenario()
    result = _simulate(plan, "simulating")
    positions = result.position_array()
    ok = np.isfinite(positions).all(axis=1)
    first, last = positions[ok][0], positions[ok][-1]
    print()
    print(report.path_table(result.times, result.positions, result.taut_cables, result.errors,
                            every=15))
    print(f"simulated {plan.step_count} steps of {report.number(plan.dt):g}: the object moved "
          f"from ({first[0]:.3f}, {first[1]:.3f}, {first[2]:.3f}) to "
          f"({last[0]:.3f}, {last[1]:.3f}, {last[2]:.3f}); "
          f"{len(result.failures)} steps failed")
    if args.save_scenario:
        write_text(args.save_scenario, plan.to_json() + "\n")
        if args.save_scenario != STDOUT:
            print(f"scenario written to {args.save_scenario}")
    if draw:
        from .plotting import demo_figure

        _save_figure(lambda: demo_figure(found, result), args.plot, suffix)
        print(f"picture written to {args.plot}")
    if args.gif:
        _save_gif(result, args.gif)
        print(f"animation written to {args.gif}")
    return EXIT_FAILED_STEPS if result.failures else EXIT_OK


def _command_plan(args: argparse.Namespace) -> int:
    return plan_command.command(args, {"picture_suffix": _picture_suffix,
                                       "save_figure": _save_figure,
                                       "unreachable": _Unreachable, "usage": UsageError})


_COMMANDS = {"solve": _command_solve, "simulate": _command_simulate, "plan": _command_plan,
             "demo": _command_demo}


_INPUTS = (("scenario", "SCENARIO.json"), ("sheet", "--sheet"), ("formation", "--formation"),
           ("waypoints", "--waypoints"))
_OUTPUTS = (("output", "-o"), ("plot", "--plot"), ("gif", "--gif"),
            ("save_scenario", "--save-scenario"))


def _check_outputs(args: argparse.Namespace) -> None:
    """Refuses, before any work, an output that would replace an input or another output."""
    def named(options: tuple[tuple[str, str], ...]) -> list[tuple[str, str]]:
        return [(option, value) for key, option in options
                if isinstance(value := getattr(args, key, None), str)]

    outputs = named(_OUTPUTS)
    if getattr(args, "no_plot", False):
        outputs = [(option, path) for option, path in outputs if option != "--plot"]
    check_distinct(outputs, named(_INPUTS))


def main(argv: Sequence[str] | None = None, prog: str = "trelkit") -> int:
    if sys.stderr is None:  # closed (2>&-): print(file=None) would write into standard output
        sys.stderr = open(os.devnull, "w", encoding="utf-8")
    parser = _parser(prog)
    try:
        args = parser.parse_args(argv)
    except UsageError as error:
        print(error, file=sys.stderr)
        return EXIT_BAD_INPUT
    debug = args.debug or os.environ.get(DEBUG_VARIABLE, "") not in ("", "0")

    def fail(status: int, message: str) -> int:
        command = " ".join(filter(None, [args.command, getattr(args, "mode", None)]))
        print(f"{prog} {command}: error: {message}", file=sys.stderr)
        return status

    try:
        with termination_as_interrupt():
            _check_outputs(args)
            status = _COMMANDS[args.command](args)
            if sys.stdout is not None:
                sys.stdout.flush()
            return status
    except (InputError, UsageError) as error:
        return fail(EXIT_BAD_INPUT, str(error))
    except (_SolverFailure, _Unreachable) as error:
        return fail(EXIT_NO_SOLUTION, str(error))
    except (OutputError, Unavailable) as error:
        if "standard output" in str(error):
            detach_stdout()
        return fail(EXIT_UNAVAILABLE, str(error))
    except KeyboardInterrupt as interrupt:
        print(file=sys.stderr)
        return 128 + getattr(interrupt, "signum", signal.SIGINT)
    except BrokenPipeError:
        # The reader went away (as with `| head`): stop quietly, without a second error when
        # the interpreter flushes standard output at exit.
        detach_stdout()
        return EXIT_UNAVAILABLE
    except MemoryError as error:
        if debug:
            raise
        return fail(EXIT_UNAVAILABLE, out_of_memory(error))
    except OSError as error:
        if debug:
            raise
        reason = (error.strerror or str(error)).lower()
        if error.filename is not None:
            return fail(EXIT_UNAVAILABLE, f"{error.filename}: {reason}")
        # Writing to standard output failed (a full disk, /dev/full); files are named above.
        detach_stdout()
        return fail(EXIT_UNAVAILABLE, f"standard output: {reason}")
    except Exception as error:  # a fault of trelkit's own: one line, unless asked for more
        if debug:
            raise
        return fail(EXIT_UNAVAILABLE, f"unexpected {type(error).__name__}: {first_line(error)} "
                    f"(run 'trelkit --debug ...' or set {DEBUG_VARIABLE}=1 for the traceback)")
