#!/usr/bin/env python3
"""Compares two outputs of trelkit_branch_dump line by line.

    bench/compare_branch_dumps.py before.txt after.txt

Lines are matched by problem, path and branch number. Prints the number of problems and lines
compared, how many lines are identical, and lists every line that differs: "values" where only
po, vo or the multipliers changed (the same outcome, taut set and stable mark), "structure"
otherwise (a branch added or lost, another taut set, mark or outcome). Exits with 1 when any
line differs in structure, 0 otherwise.
"""

import struct
import sys


def key(line):
    """Problem, path and branch number of a dump line ("-" for a problem without branches)."""
    words = line.split()
    return (words[0], words[1], words[4] if len(words) > 4 and words[3] == "branch" else "-")


def structure(line):
    """A dump line without its values (po, vo and the multipliers)."""
    words = line.split()
    return tuple(words[:words.index("po")] if "po" in words else words)


def largest_change(old, new):
    """The largest difference between two lines' values, each relative to the larger of the
    two magnitudes (floats decoded from their hex bit patterns)."""
    def values(line):
        words = line.split()
        hexes = ",".join(words[words.index("po") + 1::2]).split(",")
        return [struct.unpack(">f", bytes.fromhex(h))[0] for h in hexes]
    largest = 0.0
    for a, b in zip(values(old), values(new)):
        if a != b:
            scale = max(abs(a), abs(b))
            largest = max(largest, abs(a - b) / scale if scale > 0 else float("inf"))
    return largest


def read(path):
    with open(path) as f:
        lines = f.read().splitlines()
    totals = [line for line in lines if line.startswith("total ")]
    return {key(line): line for line in lines if not line.startswith("total ")}, totals


def main(argv):
    if len(argv) != 3:
        print("usage: compare_branch_dumps.py before.txt after.txt", file=sys.stderr)
        return 2
    before, before_totals = read(argv[1])
    after, after_totals = read(argv[2])
    identical = 0
    values = []
    structural = []
    for k in sorted(before.keys() | after.keys()):
        old = before.get(k, "(none)")
        new = after.get(k, "(none)")
        if old == new:
            identical += 1
        elif k in before and k in after and structure(old) == structure(new):
            values.append((old, new))
        else:
            structural.append((old, new))
    problems = {k[0] for k in before}
    print(f"{len(problems)} problems, {len(before)} and {len(after)} lines compared: "
          f"{identical} identical, {len(values)} differ in values only, "
          f"{len(structural)} in structure")
    if before_totals != after_totals:
        print("totals differ:", before_totals, after_totals)
    for old, new in values:
        print(f"values (largest relative change {largest_change(old, new):.2e}):\n"
              f"  - {old}\n  + {new}")
    for old, new in structural:
        print(f"structure:\n  - {old}\n  + {new}")
    return 1 if structural or before_totals != after_totals else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
