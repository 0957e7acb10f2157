"""Every Python, shell and JSON block of the README and of the manual runs as written.

Each page runs in a fresh folder of its own, its blocks in the order written: Python blocks
share one namespace (a block with >>> prompts is a doctest, numbers compared with a tolerance
and spacing ignored), shell blocks run with `trelkit` on the PATH, JSON blocks must parse and
a block marked as a file is written there for the blocks after it. C and C++ programs are run
by the test doc_programs (tests/docs/run_programs.py); the audit below checks that no block is
left to nobody.
"""

from __future__ import annotations

import contextlib
import doctest
import io
import json
import os
import stat
import subprocess
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "docs"))

import doc_blocks  # noqa: E402
from doc_blocks import Block, ToleranceChecker, same_output  # noqa: E402

import trelkit  # noqa: E402

RUN_HERE = {"python", "sh", "json"}


def _page_id(page: Path) -> str:
    return str(page.relative_to(doc_blocks.ROOT))


PAGES_RUN_HERE = [page for page in doc_blocks.pages()
                  if any(b.language in RUN_HERE and b.marker != "skip"
                         for b in doc_blocks.blocks(page))]


def test_tolerance_checker_accepts_rounding_and_spacing_only():
    check = ToleranceChecker().check_output
    assert check("array([3.058118 , 1.0])\n", "array([3.0581181, 1.0])\n", 0)
    assert check("(0.40125197, nan)\n", "(0.401252,   nan)\n", 0)
    assert not check("array([3.058118])\n", "array([3.068118])\n", 0)
    assert not check("(0, 1, 3)\n", "(0, 1, 3, 4)\n", 0)
    assert not check("stable\n", "unstable\n", 0)


def test_markers_and_fences_are_read_as_written(tmp_path):
    page = tmp_path / "page.md"
    page.write_text("Text.\n\n<!-- doc-test: file run.json -->\n  ```json\n  {\"a\": 1}\n  ```\n\n"
                    "```{toctree}\nguide/c\n```\n\n```sh\necho hi\n```\n"
                    "<!-- doc-test: output -->\n```text\nhi\n```\n"
                    "<!-- doc-test: skip (builds the project) -->\n```sh\nmake\n```\n")
    found = doc_blocks.blocks(page)
    assert [(b.language, b.marker, b.argument) for b in found] == [
        ("json", "file", "run.json"), ("sh", None, ""), ("text", "output", ""),
        ("sh", "skip", "(builds the project)")]
    assert found[0].text == '{"a": 1}\n'
    assert doc_blocks.output_after(found, 1) is found[2]
    assert doc_blocks.output_after(found, 2) is None


def test_every_block_is_run_by_a_test_or_says_why_not():
    counts = {language: 0 for language in doc_blocks.RUNNERS}
    problems = []
    for page in doc_blocks.pages():
        page_blocks = doc_blocks.blocks(page)
        for index, block in enumerate(page_blocks):
            if block.marker == "skip":
                if not block.argument.startswith("(") or len(block.argument) < 10:
                    problems.append(f"{block.where}: a skipped block must say why, in brackets")
            elif block.language not in doc_blocks.RUNNERS:
                problems.append(f"{block.where}: no test runs a ```{block.language} block")
            else:
                counts[block.language] += 1
            if block.marker == "output" and (
                    block.language != "text" or index == 0
                    or doc_blocks.RUNNERS.get(page_blocks[index - 1].language) is None):
                problems.append(f"{block.where}: an output must be a text block after code")
    assert not problems, "\n".join(problems)
    # The README and the guide hold code in each of these kinds.
    assert all(counts[language] >= 2 for language in ("python", "sh", "c")), counts
    assert counts["cpp"] >= 2 and counts["json"] >= 1, counts


def _trelkit_command(folder: Path) -> dict[str, str]:
    """An environment whose PATH starts with a `trelkit` that runs the package under test."""
    package_parent = Path(trelkit.__file__).resolve().parents[1]
    command = folder / "trelkit"
    command.write_text(f'#!/bin/sh\nexec "{sys.executable}" -m trelkit "$@"\n')
    command.chmod(command.stat().st_mode | stat.S_IXUSR)
    env = dict(os.environ, MPLBACKEND="Agg", PYTHONDONTWRITEBYTECODE="1",
               PATH=f"{folder}{os.pathsep}{os.environ.get('PATH', '')}")
    env["PYTHONPATH"] = os.pathsep.join(
        p for p in (str(package_parent), os.environ.get("PYTHONPATH")) if p)
    return env


def _run_python(block: Block, namespace: dict, failures: list[str]) -> str:
    if ">>>" in block.text:
        test = doctest.DocTestParser().get_doctest(block.text, namespace, block.where,
                                                   str(block.page), block.line)
        runner = doctest.DocTestRunner(checker=ToleranceChecker(), optionflags=doctest.ELLIPSIS)
        report: list[str] = []
        runner.run(test, out=report.append, clear_globs=False)
        if runner.failures:
            failures.append("".join(report))
        return ""
    printed = io.StringIO()
    with contextlib.redirect_stdout(printed):
        exec(compile(block.text, block.where, "exec"), namespace)  # noqa: S102 - the docs' code
    return printed.getvalue()


@pytest.mark.parametrize("page", PAGES_RUN_HERE, ids=_page_id)
def test_the_blocks_of_each_page_run_as_shown(page, tmp_path, monkeypatch):
    bin_dir = tmp_path / "bin"
    work = tmp_path / "work"
    bin_dir.mkdir()
    work.mkdir()
    env = _trelkit_command(bin_dir)
    monkeypatch.chdir(work)
    monkeypatch.setenv("MPLBACKEND", "Agg")
    namespace: dict = {"__name__": "__doc_page__"}
    failures: list[str] = []
    page_blocks = doc_blocks.blocks(page)
    ran = 0
    for index, block in enumerate(page_blocks):
        if block.marker == "skip" or block.language not in RUN_HERE:
            continue
        ran += 1
        printed = ""
        if block.language == "python":
            printed = _run_python(block, namespace, failures)
        elif block.language == "json":
            json.loads(block.text)
            if block.marker == "file":
                (work / block.argument).write_text(block.text, encoding="utf-8")
        else:
            done = subprocess.run(["bash", "-euo", "pipefail", "-c", block.text], cwd=work,
                                  env=env, capture_output=True, text=True, timeout=300,
                                  check=False)
            if done.returncode != 0:
                failures.append(f"{block.where} exited {done.returncode}:\n{done.stdout}"
                                f"{done.stderr}")
            printed = done.stdout
        shown = doc_blocks.output_after(page_blocks, index)
        if shown is not None and not same_output(shown.text, printed):
            failures.append(f"{block.where} printed\n{printed}but {shown.where} shows\n"
                            f"{shown.text}")
    assert ran > 0
    if failures:
        pytest.fail("\n".join(failures))
