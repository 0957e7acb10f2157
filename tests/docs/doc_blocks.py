"""The code blocks of the README and of the manual's pages, as the tests that run them see them.

A block is a fenced block of a Markdown page. An HTML comment on the line above it says more:

    <!-- doc-test: file NAME -->     the block is written into the page's folder as NAME
    <!-- doc-test: output -->        the block is what the block before it prints
    <!-- doc-test: skip (reason) --> the block is not run here, for the reason given

MyST directives (a fence whose info string starts with "{") are markup, not code.

Which test runs which kind is in RUNNERS; a block of any other kind, not skipped, fails the
audit in tests/python/test_doc_snippets.py.
"""

from __future__ import annotations

import doctest
import math
import re
from dataclasses import dataclass
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]

# Kind of block -> the test that runs it (None: not code, compared only as an output).
RUNNERS = {
    "python": "python_suite",
    "sh": "python_suite",
    "json": "python_suite",
    "c": "doc_programs",
    "cpp": "doc_programs",
    "text": None,
}

_FENCE = re.compile(r"^(?P<indent>[ \t]*)(?P<fence>`{3,})(?P<info>[^`]*)$")
_MARKER = re.compile(r"^\s*<!--\s*doc-test:\s*(?P<kind>skip|file|output)\b\s*(?P<arg>.*?)\s*-->\s*$")
NUMBER = re.compile(r"[-+]?(?:\d+\.\d*|\.\d+|\d+)(?:[eE][-+]?\d+)?|\bnan\b|\binf\b")


@dataclass(frozen=True)
class Block:
    page: Path
    line: int  # of the opening fence, from 1
    language: str
    text: str
    marker: str | None = None  # "skip", "file" or "output"
    argument: str = ""  # the skip's reason or the file's name

    @property
    def where(self) -> str:
        return f"{self.page.relative_to(ROOT)}:{self.line}"


def pages() -> list[Path]:
    """The README and every page of the manual."""
    return [ROOT / "README.md", *sorted((ROOT / "docs").rglob("*.md"))]


def blocks(page: Path) -> list[Block]:
    """The fenced blocks of `page`, in order (directives left out)."""
    lines = page.read_text(encoding="utf-8").split("\n")
    found: list[Block] = []
    i = 0
    while i < len(lines):
        opening = _FENCE.match(lines[i])
        if not opening:
            i += 1
            continue
        indent, fence = opening["indent"], opening["fence"]
        info = opening["info"].strip()
        end = i + 1
        while end < len(lines) and lines[end].strip() != fence:
            end += 1
        if end == len(lines):
            raise ValueError(f"{page}:{i + 1}: a code block that is never closed")
        if not info.startswith("{"):
            body = [line[len(indent):] if line.startswith(indent) else line.lstrip()
                    for line in lines[i + 1:end]]
            before = next((line for line in reversed(lines[:i]) if line.strip()), "")
            marker = _MARKER.match(before)
            found.append(Block(page, i + 1, info.split()[0] if info else "",
                               "\n".join(body) + "\n",
                               marker["kind"] if marker else None,
                               marker["arg"] if marker else ""))
        i = end + 1
    return found


def output_after(page_blocks: list[Block], index: int) -> Block | None:
    """The block that shows what block `index` prints, if the next one is marked so."""
    following = page_blocks[index + 1] if index + 1 < len(page_blocks) else None
    return following if following is not None and following.marker == "output" else None


def _close(expected: str, got: str) -> bool:
    a, b = float(expected), float(got)
    if math.isnan(a) or math.isnan(b):
        return math.isnan(a) and math.isnan(b)
    return math.isclose(a, b, rel_tol=1e-4, abs_tol=1e-6)


class ToleranceChecker(doctest.OutputChecker):
    """Equal text once spaces are dropped, and numbers equal to a relative 1e-4.

    Other compilers, NumPy versions and their array layouts pass; any change in what a block
    shows fails.
    """

    def check_output(self, want: str, got: str, optionflags: int) -> bool:
        if super().check_output(want, got, optionflags):
            return True
        skeleton = [re.sub(r"\s+", "", NUMBER.sub("#", text)) for text in (want, got)]
        numbers = [NUMBER.findall(text) for text in (want, got)]
        return (skeleton[0] == skeleton[1] and len(numbers[0]) == len(numbers[1])
                and all(_close(a, b) for a, b in zip(*numbers)))


def same_output(want: str, got: str) -> bool:
    return ToleranceChecker().check_output(want, got, 0)
