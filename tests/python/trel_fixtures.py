"""Formations with known branch structure, and independent recomputations of selection rules."""

import math

import numpy as np


def f32(values):
    return np.asarray(values, dtype=np.float32)


def equilateral_sheet(radius):
    """An equilateral triangle centred on the origin, circumradius `radius`."""
    angles = np.deg2rad([90.0, 210.0, 330.0])
    return f32(np.stack([radius * np.cos(angles), radius * np.sin(angles)], axis=1))


def drawn_in(sheet, factor, angle=0.0, shift=(0.0, 0.0)):
    """The sheet scaled by `factor` about its centroid, rotated by `angle` and shifted."""
    sheet = np.asarray(sheet, dtype=np.float64)
    centroid = sheet.mean(axis=0)
    rotation = np.array([[np.cos(angle), -np.sin(angle)], [np.sin(angle), np.cos(angle)]])
    return f32((sheet - centroid) @ rotation.T * factor + centroid + np.asarray(shift))


# An irregular quadrilateral; drawn in by 0.85 it has two stable branches.
QUAD_SHEET = f32([[0, 0], [10, 1], [11, 9], [1, 8]])
QUAD_HOLD_HEIGHT = 5.0

# A pentagon whose cache holds two stable branches followed by an unstable one.
MIXED_HOLD_HEIGHT = 6.4
MIXED_SHEET = f32([[1.5, 5.0], [-3.0, 5.3], [-7.7, 5.7], [-6.3, -6.7], [5.5, -1.0]])
MIXED_FORMATION = f32([[1.1, 3.5], [-2.3, 4.3], [-5.0, 3.9], [-3.7, -4.9], [2.6, -0.8]])

# A pentagon sheet: UNSTABLE_FORMATION yields one branch, unstable; STABLE_FORMATION one stable.
UNSTABLE_HOLD_HEIGHT = 3.6
UNSTABLE_SHEET = f32([[-6.9, 5.9], [-5.9, -4.7], [-4.1, -6.7], [1.6, -5.6], [4.5, -7.2]])
UNSTABLE_FORMATION = f32([[-5.8, 3.9], [-3.9, -3.0], [-2.7, -5.1], [1.4, -3.6], [3.3, -5.2]])
STABLE_FORMATION = f32([[-5.7, 2.8], [-2.7, -2.5], [-2.7, -4.1], [1.7, -3.6], [3.5, -4.4]])


def infeasible(formation):
    """The formation with robot 1 pulled far away from the others."""
    moved = np.array(formation, dtype=np.float32)
    moved[1] += np.float32(100.0)
    return moved


def closest_stable(solutions, reference):
    """The selection rule, recomputed: the first stable entry nearest `reference` (float32)."""
    reference = f32(reference)
    best, best_distance = None, None
    for index, entry in enumerate(solutions):
        if not entry.stable:
            continue
        d = entry.po - reference
        distance = np.sqrt((d[0] * d[0] + d[1] * d[1]) + d[2] * d[2])
        if best is None or distance < best_distance:
            best, best_distance = index, distance
    return best


def centroid(formation):
    """The float32 centroid, summed in point order."""
    formation = f32(formation)
    sx, sy = np.float32(0), np.float32(0)
    for x, y in formation:
        sx, sy = np.float32(sx + x), np.float32(sy + y)
    n = np.float32(len(formation))
    return f32([sx / n, sy / n])


# The planner tests' sheet: a convex pentagon about 2.6 across, held at 1.2.
PLANNER_HOLD = 1.2
PLANNER_PENTAGON = np.float32([[0, 0], [2.2, 0.1], [2.6, 1.7], [1.1, 2.5], [-0.4, 1.5]])


def rotation(angle):
    c, s = math.cos(angle), math.sin(angle)
    return np.array([[c, -s], [s, c]])
