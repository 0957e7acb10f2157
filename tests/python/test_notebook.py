"""The guide's Python examples as a notebook, executed by Debian's nbconvert: every cell runs,
and no cell shows more than about a screenful (results print summaries, not arrays)."""

import ast
import doctest
import os
import pathlib
import sys

import pytest

nbformat = pytest.importorskip("nbformat")
execute = pytest.importorskip("nbconvert.preprocessors")
pytest.importorskip("ipykernel")

ROOT = pathlib.Path(__file__).resolve().parents[2]
# The pages whose sessions build on each other: the Python guide, then planning.
PAGES = [ROOT / "docs" / "guide" / "python.md", ROOT / "docs" / "guide" / "planning.md"]
MOST_LINES = 30

# Beside the guide's own lines, each kind of result once on its own, as a notebook user
# would look at it.
LOOKS = [
    "planner",
    "sweep",
    "sweep[0]",
    "planner.workspace((0.6, 0.8), 2, resolution=4)",
    "trelkit.Scenario.load('run.json') if plan.scenario().save('run.json') is None else None",
    "found.to_pandas() if importlib.util.find_spec('pandas') else found",
]


def python_blocks(text):
    """The source of every ```python block."""
    blocks = []
    for part in text.split("```python\n")[1:]:
        blocks.append(part.split("\n```", 1)[0] + "\n")
    return blocks


def cells_of(block):
    """One cell per doctest example, or per top-level statement of plain code, so that each
    expression shows its value as it would when typed into a notebook."""
    if block.lstrip().startswith(">>>"):
        return [example.source for example in doctest.DocTestParser().get_examples(block)]
    tree = ast.parse(block)
    return [ast.get_source_segment(block, node) for node in tree.body]


def text_of(output):
    if output.get("output_type") == "stream":
        return output.get("text", "")
    return output.get("data", {}).get("text/plain", "")


def test_the_guide_examples_run_as_a_notebook_and_show_summaries(tmp_path, monkeypatch):
    sources = ["import importlib.util"]
    for page in PAGES:
        for block in python_blocks(page.read_text(encoding="utf-8")):
            sources += cells_of(block)
    sources += LOOKS
    cells = [nbformat.v4.new_code_cell(s) for s in sources]
    # An uncaught refusal: the kernel's traceback ends with the note naming the pair.
    cells.append(nbformat.v4.new_code_cell("trelkit.solve(1.2, sheet, team * 1.5)",
                                           metadata={"tags": ["raises-exception"]}))
    notebook = nbformat.v4.new_notebook(cells=cells)
    monkeypatch.setenv("PYTHONPATH", os.pathsep.join(os.path.abspath(p) for p in sys.path if p))
    monkeypatch.setenv("PYDEVD_DISABLE_FILE_VALIDATION", "1")  # the kernel's debugger, quiet
    runner = execute.ExecutePreprocessor(timeout=300, kernel_name="python3")
    runner.preprocess(notebook, {"metadata": {"path": str(tmp_path)}})

    *looked, refused = notebook.cells
    (error,) = refused.outputs
    assert error["ename"] == "InfeasibleFormationError"
    assert "robots 2 and 4 stand 2.31094 apart" in error["traceback"][-1]
    shown = 0
    for cell in looked:
        lines = sum(len(text_of(o).splitlines()) for o in cell.outputs)
        assert lines <= MOST_LINES, (cell.source, lines)
        assert not any(o.get("output_type") == "error" for o in cell.outputs), cell.source
        shown += bool(cell.outputs)
    assert shown >= 15
    # The tables show as HTML tables in a notebook.
    pages = [o["data"]["text/html"] for c in notebook.cells for o in c.outputs
             if "text/html" in o.get("data", {})]
    assert any("<th>selected</th>" in page for page in pages)
    assert any("<th>too deep</th>" in page for page in pages)
