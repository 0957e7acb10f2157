"""trelkit.Planner places as the C++ header's planner does, bit for bit: the same formation,
object, taut cables, miss, iterations and other branches, or the same refusal with the same
nearest target."""

from __future__ import annotations

import math
import os
import subprocess
from pathlib import Path

import numpy as np
import pytest

import trelkit
from trelkit import Planner, UnreachableTargetError

HOLD = 1.2
SQUARE = np.float32([[-1.0, -1.0], [1.0, -1.0], [1.0, 1.0], [-1.0, 1.0]])


def star_sheet(seed: int, n: int) -> np.ndarray:
    """A star-shaped polygon of n vertices with random radii: dented, so not convex."""
    rng = np.random.default_rng(seed)
    angles = np.sort(rng.uniform(0, 2 * np.pi, n))
    radii = rng.uniform(0.5, 1.4, n)
    return np.float32(np.stack([radii * np.cos(angles), radii * np.sin(angles)], axis=1) * 1.5)


def is_convex(polygon: np.ndarray) -> bool:
    p = polygon.astype(np.float64)
    edges = np.roll(p, -1, axis=0) - p
    turns = edges[:, 0] * np.roll(edges, -1, axis=0)[:, 1] - \
        edges[:, 1] * np.roll(edges, -1, axis=0)[:, 0]
    return bool(np.all(turns > 0) or np.all(turns < 0))


STAR = star_sheet(3, 6)


def drawn_in(sheet: np.ndarray, scale: float, centroid, heading: float) -> np.ndarray:
    """The sheet drawn in about its centroid, turned and moved: a team as it may stand."""
    s = sheet.astype(np.float64)
    c, s_ = math.cos(heading), math.sin(heading)
    local = (s - s.mean(axis=0)) * scale
    return np.float32(local @ np.array([[c, s_], [-s_, c]]) + np.asarray(centroid))


def replay_program() -> Path:
    named = os.environ.get("TRELKIT_PLANNER_REPLAY")
    if named:
        return Path(named)
    # The build tree holds the package in <build>/python/trelkit.
    return (Path(trelkit.__file__).resolve().parents[2] / "tests" / "planning" /
            "trelkit_planner_replay")


def parse_branch(fields: list[str], at: int) -> tuple[np.ndarray, tuple[int, ...], int]:
    po = np.float32([float.fromhex(x) for x in fields[at:at + 3]])
    cables = int(fields[at + 3])
    taut = tuple(int(x) for x in fields[at + 4:at + 4 + cables])
    return po, taut, at + 4 + cables


def parse_placement(line: str, n: int) -> dict | None:
    if line == "none":
        return None
    fields = line.split()
    formation = np.float32([float.fromhex(x) for x in fields[:2 * n]]).reshape(n, 2)
    po, taut, at = parse_branch(fields, 2 * n)
    offset = [float.fromhex(x) for x in fields[at:at + 2]]
    depth, miss = float.fromhex(fields[at + 2]), float.fromhex(fields[at + 3])
    iterations, count = int(fields[at + 4]), int(fields[at + 5])
    at += 6
    others = []
    for _ in range(count):
        other_po, other_taut, at = parse_branch(fields, at)
        others.append((other_po, other_taut, float.fromhex(fields[at])))
        at += 1
    choice = int(fields[at])
    assert at + 1 == len(fields)
    return dict(formation=formation, po=po, taut=taut, offset=offset, depth=depth, miss=miss,
                iterations=iterations, others=others, choice=None if choice < 0 else choice)


def cpp_placements(sheet, min_spacing, max_stretch, calls):
    """Per call ("placed", placement) or ("refused <reason>", nearest placement or None)."""
    program = replay_program()
    if not program.exists():
        pytest.skip(f"the C++ replay program is not built ({program})")
    n = len(sheet)
    numbers: list = [float(np.float32(HOLD)), float(min_spacing), float(max_stretch), n]
    numbers += [float(x) for x in sheet.ravel()]
    numbers.append(len(calls))
    for offset, depth, centroid, heading, unambiguous, start in calls:
        numbers += [float(offset[0]), float(offset[1]), float(depth), float(centroid[0]),
                    float(centroid[1]), float(heading), 1 if unambiguous else 0]
        numbers.append(0 if start is None else 1)
        if start is not None:
            numbers += [float(x) for x in start.ravel()]
    text = " ".join(x.hex() if isinstance(x, float) else str(x) for x in numbers)
    done = subprocess.run([str(program)], input=text, capture_output=True, text=True,
                          check=True, timeout=300)
    lines = done.stdout.splitlines()
    assert len(lines) == 2 * len(calls)
    return [(lines[2 * k], parse_placement(lines[2 * k + 1], n)) for k in range(len(calls))]


def assert_same_placement(placement, expected, where):
    assert placement.formation.dtype == np.float32
    assert placement.formation.tobytes() == expected["formation"].tobytes(), where
    assert placement.po.tobytes() == expected["po"].tobytes(), where
    assert placement.taut_cables == expected["taut"], where
    assert placement.offset.tolist() == expected["offset"], where
    assert placement.depth == expected["depth"], where
    assert placement.miss == expected["miss"], where
    assert placement.iterations == expected["iterations"], where
    assert len(placement.others) == len(expected["others"]), where
    for other, (po, taut, distance) in zip(placement.others, expected["others"]):
        assert other.po.tobytes() == po.tobytes(), where
        assert other.taut_cables == taut, where
        assert other.distance == distance, where
    assert placement.default_choice == expected["choice"], where


# Offsets and centroids are float32 values: the package takes targets as float32 pairs, the
# header as doubles, so a decimal like 0.1 would be two different targets.
# The unambiguous cases are targets whose plain placement the default reference reads as
# another branch.
# (name, sheet, min_spacing, offset, depth, centroid, heading, unambiguous, start, placed)
CASES = [
    ("square_at_origin", SQUARE, 0.0, (0.0, 0.0), 0.8, (0.0, 0.0), 0.0, False, None, True),
    ("square_off_centre", SQUARE, 0.2, (0.25, -0.125), 0.7, (0.0, 0.0), 0.0, False, None, True),
    ("square_at_59_m40_turned", SQUARE, 0.2, (0.25, -0.125), 0.7, (59.0, -40.0), 0.7, False,
     None, True),
    ("square_unambiguous", SQUARE, 0.2, (0.375, 0.25), 0.6, (59.0, -40.0), -2.0, True, None,
     True),
    ("square_from_a_start", SQUARE, 0.2, (0.125, 0.25), 0.75, (59.0, -40.0), 1.0, False,
     drawn_in(SQUARE, 0.7, (58.5, -40.25), 0.9), True),
    # Headings whose angle read back from a rotation is another double: 0.1 an ulp off, 4.0
    # less a full turn.
    ("square_heading_0.1", SQUARE, 0.2, (0.25, -0.125), 0.7, (59.0, -40.0), 0.1, False, None,
     True),
    ("square_heading_beyond_pi", SQUARE, 0.2, (0.25, -0.125), 0.7, (59.0, -40.0), 4.0, False,
     None, True),
    ("square_too_deep", SQUARE, 0.2, (0.0, 0.0), 4.0, (59.0, -40.0), 0.7, False, None, False),
    ("star_at_origin", STAR, 0.1, (0.0, 0.0), 0.9, (0.0, 0.0), 0.0, False, None, True),
    ("star_at_59_m40_turned", STAR, 0.1, (0.25, 0.125), 0.8, (59.0, -40.0), 2.5, False, None,
     True),
    ("star_unambiguous", STAR, 0.1, (0.25, 0.125), 0.8, (59.0, -40.0), 2.5, True, None, True),
    ("star_from_a_start", STAR, 0.1, (0.125, -0.125), 0.85, (59.0, -40.0), -1.25, False,
     drawn_in(STAR, 0.75, (59.25, -39.5), -1.0), True),
    ("star_offset_far_out", STAR, 0.1, (6.0, 0.0), 0.8, (59.0, -40.0), 0.0, False, None, False),
    ("star_too_deep", STAR, 0.1, (0.0, 0.0), 6.0, (0.0, 0.0), 0.0, False, None, False),
]


def test_the_star_sheet_is_not_convex():
    assert not is_convex(STAR)
    assert is_convex(SQUARE)


@pytest.mark.parametrize("sheet_name", ["square", "star"])
def test_python_and_cpp_planners_place_alike(sheet_name):
    cases = [c for c in CASES if c[0].startswith(sheet_name + "_")]
    by_spacing: dict[float, list] = {}
    for case in cases:
        by_spacing.setdefault(case[2], []).append(case)
    compared = 0
    for spacing, group in by_spacing.items():
        sheet = group[0][1]
        planner = Planner(HOLD, sheet, min_spacing=spacing)
        calls = [(offset, depth, centroid, heading, unambiguous, start)
                 for _, _, _, offset, depth, centroid, heading, unambiguous, start, _ in group]
        expected = cpp_placements(sheet, planner.min_spacing, planner.max_stretch, calls)
        for case, (status, cpp) in zip(group, expected):
            name, _, _, offset, depth, centroid, heading, unambiguous, start, placed = case
            try:
                placement = planner.place(offset, depth, centroid=centroid, heading=heading,
                                          start=start, unambiguous=unambiguous)
            except UnreachableTargetError as error:
                assert not placed, f"{name}: {error}"
                assert status == f"refused {error.reason}", name
                assert (error.nearest is None) == (cpp is None), name
                if cpp is not None:
                    assert_same_placement(error.nearest, cpp, name)
            else:
                assert placed, name
                assert status == "placed", name
                assert_same_placement(placement, cpp, name)
                if unambiguous:
                    assert placement.default_selects_planned, name
                    plain = planner.place(offset, depth, centroid=centroid, heading=heading,
                                          start=start)
                    assert not plain.default_selects_planned, name
            compared += 1
    assert compared == len(cases) == {"square": 8, "star": 6}[sheet_name]
