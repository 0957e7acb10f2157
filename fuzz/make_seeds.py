#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz harnesses (fuzz/corpus/<harness>/seed-*).

The encoder mirrors FuzzInput (fuzz_input.hpp) and the decoders of shapes.hpp and
interface_checks.hpp, so each seed reads as a small scenario: a triangle held contracted, an
irregular pentagon moved and turned, degenerate sheets, hostile arrays and values. Run it from
anywhere; it replaces the seed-* files and leaves other corpus files alone.
"""

import math
import struct
from pathlib import Path

CORPUS = Path(__file__).resolve().parent / "corpus"

SPECIALS = {
    "0": 0, "-0": 1, "nan": 2, "-nan": 3, "inf": 4, "-inf": 5, "1e30": 6, "-1e30": 7,
    "1e-30": 8, "-1e-30": 9, "max": 10, "lowest": 11, "min": 12, "denorm": 13, "1e7": 14,
    "snan": 15,
}


class Seed:
    def __init__(self):
        self.data = bytearray()

    def byte(self, value):
        self.data.append(value & 0xFF)
        return self

    def u64(self, value):
        self.data += struct.pack("<Q", value)
        return self

    def coord(self, value):
        """A coordinate: a multiple of 1/64 when it fits, a named special, or raw bits."""
        if isinstance(value, str):
            return self.byte(0xE0 + SPECIALS[value])
        scaled = value * 64
        if scaled == int(scaled) and -32768 <= scaled <= 32767:
            self.byte(0)
            self.data += struct.pack("<h", int(scaled))
            return self
        self.byte(0xF0)
        self.data += struct.pack("<f", value)
        return self

    def points(self, pts):
        for x, y in pts:
            self.coord(x).coord(y)
        return self

    def layout(self, stride_mode=0, minus=False, plus=False, null=False, stride=None,
               count=None, small_stride=None, pad=(0, 0)):
        """A HarnessArray: layout byte, its extra fields, then the padding point."""
        b = stride_mode | (0x04 if minus else 0) | (0x08 if plus else 0)
        b |= 0x30 if null else 0
        b |= 0x40 if stride is not None else 0
        b |= 0x80 if count is not None else 0
        self.byte(b)
        if stride_mode == 3:
            self.byte(small_stride or 0)
        if stride is not None:
            self.u64(stride)
        if count is not None:
            self.u64(count)
        return self.coord(pad[0]).coord(pad[1])

    def explicit_sheet(self, pts):
        return self.byte(len(pts)).byte(0).points(pts)

    def star_sheet(self, n, scale_byte, centre, jitters, radii):
        self.byte(n).byte(1).byte(scale_byte).coord(centre[0]).coord(centre[1])
        for j, r in zip(jitters, radii):
            self.byte(j).byte(r)
        return self

    def drawn_in(self, shrink_byte, turn_byte, shift, jitters, victim=None):
        """decode_formation mode 2 (or 3 with a victim: (index, axis, value))."""
        self.byte(3 if victim else 2).byte(shrink_byte).byte(turn_byte)
        self.byte(shift[0]).byte(shift[1])
        for j in jitters:
            self.byte(j)
        if victim:
            self.byte(victim[0]).byte(victim[1]).coord(victim[2])
        return self

    def moved(self, turn_byte, shift):
        """decode_formation mode 1: the base moved rigidly."""
        return self.byte(1).byte(turn_byte).byte(shift[0]).byte(shift[1])

    def cache_probe(self, index=0, capacity=1):
        """probe_cache: index, no 64-bit index, a record, the cables, a capacity, no nulls."""
        return self.byte(index).byte(1).byte(1).byte(0).byte(capacity).byte(0x1F)

    def selection_probe(self, index=0):
        """probe_selection: index, no 64-bit index, an out_cable."""
        return self.byte(index).byte(1).byte(1)

    def write(self, harness, name):
        directory = CORPUS / harness
        directory.mkdir(parents=True, exist_ok=True)
        (directory / f"seed-{name}").write_bytes(bytes(self.data))


def triangle(radius):
    return [(round(radius * math.cos(math.pi / 2 + 2 * math.pi * i / 3) * 64) / 64,
             round(radius * math.sin(math.pi / 2 + 2 * math.pi * i / 3) * 64) / 64)
            for i in range(3)]


PENTAGON = [(0, 0), (4, -0.5), (5.5, 3), (2.5, 5.2), (-0.625, 3.125)]
UPDATE, PROBE_CACHE, PROPERTIES = 0, 2, 3


def fk_interface_seeds():
    # A triangle held contracted: one stable branch; then every probe.
    s = Seed().coord(2).explicit_sheet(triangle(1)).layout().byte(1)
    s.byte(UPDATE).drawn_in(150, 0, (0, 0), [0, 0, 0]).layout()
    s.byte(PROBE_CACHE).cache_probe(0, 3)
    s.byte(PROBE_CACHE).cache_probe(1, 2)
    s.byte(PROPERTIES).layout()
    s.write("fk_interface", "triangle")

    # An irregular pentagon, packed and with stride 3, drawn in and moved several times.
    s = Seed().coord(1.5).explicit_sheet(PENTAGON).layout(stride_mode=2).byte(1)
    for turn, shift, shrink in [(3, (8, -4), 200), (40, (-20, 9), 240), (0, (0, 0), 120)]:
        s.byte(UPDATE).drawn_in(shrink, turn, shift, [3, -5, 7, 0, -2]).layout(stride_mode=2)
    s.byte(PROBE_CACHE).cache_probe(1, 5)
    s.write("fk_interface", "pentagon")

    # A star of nine vertices: the largest sheet, many candidate sets.
    s = Seed().coord(3).star_sheet(9, 32, (1, -2), [10, 200, 90, 130, 40, 250, 0, 160, 70],
                                   [30, 200, 120, 60, 250, 10, 180, 90, 140])
    s.layout().byte(1).byte(UPDATE).drawn_in(180, 20, (4, 4), [1, 2, 3, 4, 5, 6, 7, 8, 9]).layout()
    s.write("fk_interface", "star9")

    # Degenerate sheets: all vertices coincident, all on one line.
    s = Seed().coord(1).byte(4).byte(2).coord(3).coord(3).layout().byte(1)
    s.byte(UPDATE).moved(0, (0, 0)).layout()
    s.write("fk_interface", "coincident")
    s = Seed().coord(1).byte(5).byte(3).coord(0).coord(0).coord(1).coord(0.5).layout().byte(1)
    s.byte(UPDATE).moved(64, (2, 2)).layout().byte(UPDATE).drawn_in(100, 0, (0, 0), [0] * 5).layout()
    s.write("fk_interface", "collinear")

    # Hostile values: NaN and infinite holding heights and coordinates, huge and tiny scales.
    s = Seed().coord("nan").explicit_sheet(triangle(1)).layout().byte(1)
    s.byte(UPDATE).drawn_in(150, 0, (0, 0), [0, 0, 0], victim=(1, 0, "nan")).layout()
    s.byte(UPDATE).drawn_in(150, 0, (0, 0), [0, 0, 0], victim=(2, 1, "inf")).layout()
    s.write("fk_interface", "nan")
    s = Seed().coord(1e30).explicit_sheet([(1e30, 0), (-1e30, 0), (0, 1e30)]).layout().byte(1)
    s.byte(UPDATE).drawn_in(200, 0, (0, 0), [0, 0, 0]).layout()
    s.write("fk_interface", "huge")
    s = Seed().coord(1e-30).explicit_sheet([(1e-30, 0), (-1e-30, 0), (0, 1e-30)]).layout().byte(1)
    s.byte(UPDATE).drawn_in(200, 0, (0, 0), [0, 0, 0]).layout()
    s.write("fk_interface", "tiny")

    # Hostile arrays: stride 1, null data, a count that overflows, one too large to copy,
    # a huge stride with one point, counts one off.
    s = Seed().coord(2).explicit_sheet(triangle(1)).layout().byte(1)
    s.byte(UPDATE).moved(0, (0, 0)).layout(stride_mode=3, small_stride=1)
    s.byte(UPDATE).moved(0, (0, 0)).layout(null=True)
    s.byte(UPDATE).moved(0, (0, 0)).layout(count=2**64 - 1)
    s.byte(UPDATE).moved(0, (0, 0)).layout(count=2**62)
    s.byte(UPDATE).moved(0, (0, 0)).layout(stride=2**63, count=1)
    s.byte(UPDATE).moved(0, (0, 0)).layout(minus=True)
    s.byte(UPDATE).moved(0, (0, 0)).layout(plus=True)
    s.write("fk_interface", "arrays")
    Seed().coord(2).explicit_sheet(triangle(1)).layout(count=2**62).byte(1).write(
        "fk_interface", "sheet-too-large")
    Seed().coord(2).explicit_sheet(triangle(1)).layout().byte(0).write("fk_interface", "null-out")


STEP, SET_VELOCITY, FIXED_PROBE, INIT, GET_NEW, MANUAL_PROBE = 1, 0, 3, 4, 5, 7


def fk_engine_seeds():
    """Each family (even, squeezed and sheared copies, regular polygons, jittered copies) at a
    few team sizes, some with a nudge."""
    families = ["even", "squeezed", "sheared", "regular", "jittered"]
    for family, name in enumerate(families):
        for n in (3, 4, 5, 6, 8, 10):
            s = Seed().byte(family).byte(n - 3)
            s.data += struct.pack("<I", 1000 * family + n)
            s.write("fk_engine", f"{name}-{n}")
    nudged = Seed().byte(0).byte(3)
    nudged.data += struct.pack("<I", 7)
    nudged.byte(2).coord(0.5).coord(-0.25)
    nudged.write("fk_engine", "even-6-nudged")
    tiny = Seed().byte(3).byte(5)
    tiny.data += struct.pack("<I", 11)
    tiny.byte(0).coord(1 / 64).coord(0)
    tiny.write("fk_engine", "regular-8-nudged")
    # Findings: a tie whose first stable set has the object on its polygon's edge, and a robot
    # that is not a number (every taut row of its sets vanishes).
    Seed().byte(3).byte(3).byte(14).byte(0).write("fk_engine", "regular-6-edge")
    nan = Seed().byte(0).byte(2)
    nan.data += struct.pack("<I", 5)
    nan.byte(0).coord("nan").coord(0)
    nan.write("fk_engine", "even-5-nan")


def simulation_driver_seeds():
    def creation(hold, sheet_writer, formation_writer, po, dt, nulls=0x11):
        s = Seed().coord(hold)
        sheet_writer(s)
        s.layout()
        formation_writer(s)
        s.layout()
        for v in po:
            s.coord(v)
        return s.coord(dt).byte(nulls)

    def tri(s):
        s.explicit_sheet(triangle(1))

    def pent(s):
        s.explicit_sheet(PENTAGON)

    def velocities_small(s, values):
        s.byte(SET_VELOCITY).byte(1).byte(0).byte(0)
        for v in values:
            s.byte(v)
        s.layout()

    # The triangle carried across the floor, then handed to the manual simulation.
    s = creation(2, tri, lambda s: s.drawn_in(150, 0, (0, 0), [0, 0, 0]), (0, 0, 0), 0.25)
    velocities_small(s, [16, 0, 16, 0, 16, 0])
    s.byte(STEP).byte(STEP).byte(FIXED_PROBE).selection_probe().cache_probe()
    s.byte(INIT).drawn_in(150, 10, (4, 4), [0, 0, 0]).layout().coord(0).coord(0).coord(0).byte(0x11)
    s.byte(GET_NEW).moved(0, (8, 0)).layout().coord(0).coord(0).coord(0).byte(0x11)
    s.byte(MANUAL_PROBE).selection_probe().cache_probe()
    s.write("simulation_driver", "triangle")

    # The pentagon: uneven velocities that squeeze and stretch it until it tears.
    s = creation(1.5, pent, lambda s: s.drawn_in(220, 5, (10, -3), [1, 2, 3, 4, 5]), (3, 2, 0),
                 0.125)
    velocities_small(s, [8, 0, -8, 4, 0, 8, 4, -4, -8, 0])
    for _ in range(6):
        s.byte(STEP)
    s.byte(GET_NEW).drawn_in(200, 0, (0, 0), [0] * 5).layout().coord(0).coord(0).coord(0).byte(0x11)
    s.byte(GET_NEW).moved(30, (3, 3)).layout().coord(0).coord(0).coord(0).byte(0x11)
    s.write("simulation_driver", "pentagon")

    # Hostile time steps and velocities: NaN, infinite, zero; a velocity count one short.
    for name, dt in [("dt-nan", "nan"), ("dt-inf", "inf"), ("dt-zero", 0), ("dt-negative", -1)]:
        s = creation(2, tri, lambda s: s.drawn_in(150, 0, (0, 0), [0, 0, 0]), (0, 0, 0), dt)
        velocities_small(s, [16, 16, 0, 0, -16, 0])
        s.byte(STEP).byte(STEP)
        s.byte(SET_VELOCITY).byte(2).byte(0).byte(0).coord("inf").coord(0).coord("nan").coord(0)
        s.coord(1).coord(1).layout()
        s.byte(STEP)
        s.byte(SET_VELOCITY).byte(0).byte(0).byte(0).layout(minus=True)
        s.byte(STEP).byte(FIXED_PROBE).selection_probe(5).cache_probe(7, 0)
        s.write("simulation_driver", name)

    # Failing creations: a null po_initial, a two-vertex sheet, a null out_simulation.
    creation(2, tri, lambda s: s.moved(0, (0, 0)), (0, 0, 0), 0.1, nulls=0x01).write(
        "simulation_driver", "null-po")
    creation(2, lambda s: s.explicit_sheet([(0, 0), (1, 0)]), lambda s: s.moved(0, (0, 0)),
             (0, 0, 0), 0.1).write("simulation_driver", "two-vertices")

    # The manual simulation only, before and after its first formation, with hostile ones.
    s = creation(2, tri, lambda s: s.byte(0).points([(9, 9), (-9, 9), (0, -9)]), (0, 0, 0), 0.1)
    s.byte(MANUAL_PROBE).selection_probe(1).cache_probe(0, 0)
    held = [(x * 0.8, y * 0.8) for x, y in triangle(1)]
    s.byte(INIT).byte(0).points(held).layout().coord(0).coord(0).coord(-5).byte(0x11)
    s.byte(GET_NEW).byte(0).points([(x + 3, y) for x, y in held]).layout().coord(0).coord(0)
    s.coord(0).byte(0x01)
    s.byte(GET_NEW).drawn_in(255, 0, (0, 0), [0, 0, 0], victim=(0, 1, "nan")).layout()
    s.coord(0).coord(0).coord(0).byte(0x11)
    s.byte(INIT).byte(0).points(held).layout().coord(1).coord(1).coord(1).byte(0x10)
    s.byte(GET_NEW).byte(0).points(held).layout().coord(0).coord(0).coord(0).byte(0)
    s.byte(MANUAL_PROBE).selection_probe(2).cache_probe(0, 2)
    s.write("simulation_driver", "manual")


if __name__ == "__main__":
    for old in CORPUS.glob("*/seed-*"):
        old.unlink()
    fk_interface_seeds()
    simulation_driver_seeds()
    fk_engine_seeds()
