"""The README's Python session runs as written.

Numbers are compared with a tolerance and spacing is ignored, so that other compilers, NumPy
versions and their array layouts pass while any change in what the session shows fails.
"""

import doctest
import math
import pathlib
import re

import pytest

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"
NUMBER = re.compile(r"[-+]?(?:\d+\.\d*|\.\d+|\d+)(?:[eE][-+]?\d+)?|\bnan\b|\binf\b")


def python_session():
    text = README.read_text(encoding="utf-8")
    section = text.split("\n## Using it from Python\n", 1)[1].split("\n## ", 1)[0]
    return section.split("```python\n", 1)[1].split("\n```", 1)[0] + "\n"


def _close(expected, got):
    a, b = float(expected), float(got)
    if math.isnan(a) or math.isnan(b):
        return math.isnan(a) and math.isnan(b)
    return math.isclose(a, b, rel_tol=1e-4, abs_tol=1e-6)


class ToleranceChecker(doctest.OutputChecker):
    """Equal text once spaces are dropped, and numbers equal to a relative 1e-4."""

    def check_output(self, want, got, optionflags):
        if super().check_output(want, got, optionflags):
            return True
        skeleton = [re.sub(r"\s+", "", NUMBER.sub("#", text)) for text in (want, got)]
        numbers = [NUMBER.findall(text) for text in (want, got)]
        return (skeleton[0] == skeleton[1] and len(numbers[0]) == len(numbers[1])
                and all(_close(a, b) for a, b in zip(*numbers)))


def test_tolerance_checker_accepts_rounding_and_spacing_only():
    check = ToleranceChecker().check_output
    assert check("array([3.058118 , 1.0])\n", "array([3.0581181, 1.0])\n", 0)
    assert check("(0.40125197, nan)\n", "(0.401252,   nan)\n", 0)
    assert not check("array([3.058118])\n", "array([3.068118])\n", 0)
    assert not check("(0, 1, 3)\n", "(0, 1, 3, 4)\n", 0)
    assert not check("stable\n", "unstable\n", 0)


def test_the_python_session_in_the_readme_runs_as_shown(monkeypatch, tmp_path):
    monkeypatch.chdir(tmp_path)
    test = doctest.DocTestParser().get_doctest(python_session(), {}, "README.md", str(README), 0)
    assert len(test.examples) >= 15
    runner = doctest.DocTestRunner(checker=ToleranceChecker(), optionflags=doctest.ELLIPSIS)
    failures = []
    runner.run(test, out=failures.append)
    if runner.failures:
        pytest.fail("".join(failures))
