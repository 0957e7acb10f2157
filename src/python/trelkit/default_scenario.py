"""The demo's problem: five robots hold an irregular pentagon sheet at 1.2 m, standing turned by
25 degrees, moved to (3, 2) and drawn in unevenly about the sheet's centroid; the simulated team
then crosses the floor at (0.4, 0.15) m/s while turning at 0.5 rad/s, for 150 steps of 1/30 s.

The formation is the C++ examples' one, computed in the same single-precision order.
"""

from __future__ import annotations

import numpy as np

from .scenario import DEFAULT_DT, FIXED_STEP, Problem, Scenario, Segment

HOLD_HEIGHT = 1.2
SHEET = np.array(
    [[0.00, 0.00], [1.10, -0.15], [1.45, 0.80], [0.60, 1.40], [-0.30, 0.75]], dtype=np.float32
)
DRAW_IN = np.array([0.86, 0.90, 0.84, 0.88, 0.92], dtype=np.float32)
TURN_DEGREES = 25.0
CENTRE = (3.0, 2.0)
STEPS = 150
TRAVEL = (0.4, 0.15)  # m/s
TURN_RATE = 0.5  # rad/s


def _centroid(points: np.ndarray) -> tuple[np.float32, np.float32]:
    n = np.float32(len(points))
    cx, cy = np.float32(0), np.float32(0)
    for x, y in points:
        cx = np.float32(cx + x / n)
        cy = np.float32(cy + y / n)
    return cx, cy


def default_formation() -> np.ndarray:
    cx, cy = _centroid(SHEET)
    angle = np.float32(TURN_DEGREES) * np.float32(np.pi) / np.float32(180)
    c, s = np.cos(angle), np.sin(angle)
    formation = np.empty_like(SHEET)
    for i, (x, y) in enumerate(SHEET):
        dx = (x - cx) * DRAW_IN[i]
        dy = (y - cy) * DRAW_IN[i]
        formation[i, 0] = np.float32(CENTRE[0]) + c * dx - s * dy
        formation[i, 1] = np.float32(CENTRE[1]) + s * dx + c * dy
    return formation


def default_problem() -> Problem:
    return Problem(
        HOLD_HEIGHT,
        SHEET.copy(),
        default_formation(),
        reference=np.array([CENTRE[0], CENTRE[1], 0.0], dtype=np.float32),
    )


def default_scenario() -> Scenario:
    return Scenario(
        FIXED_STEP,
        HOLD_HEIGHT,
        SHEET.copy(),
        po_initial=np.array([CENTRE[0], CENTRE[1], 0.0], dtype=np.float32),
        initial_formation=default_formation(),
        dt=DEFAULT_DT,
        motion=(Segment(STEPS, travel=TRAVEL, turn_rate=TURN_RATE),),
    )
