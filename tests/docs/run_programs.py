"""Compiles and runs every C and C++ program of the README and of the manual's pages.

    run_programs.py --cc CC --cxx CXX --include DIR [--include DIR] --library LIB --work DIR
                    [--flags "FLAGS"]

Each ```c block is compiled as C11 and each ```cpp block as C++20, with warnings as errors,
against the library LIB and the headers in the include folders, then run: it must exit 0, and
where the page shows its output (a block marked <!-- doc-test: output --> right after it), print
that, numbers equal to a relative 1e-4. The blocks are taken from the pages at each run, so the
manual cannot drift from the library. Run by ctest as the test doc_programs.
"""

from __future__ import annotations

import argparse
import shlex
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import doc_blocks  # noqa: E402

COMMANDS = {
    "c": ("cc", "-std=c11", ".c"),
    "cpp": ("cxx", "-std=c++20", ".cpp"),
}


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--cc", required=True)
    parser.add_argument("--cxx", required=True)
    parser.add_argument("--include", action="append", required=True)
    parser.add_argument("--library", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--flags", default="")
    options = parser.parse_args()
    work = Path(options.work)
    work.mkdir(parents=True, exist_ok=True)
    library = Path(options.library).resolve()

    failures: list[str] = []
    ran = {"c": 0, "cpp": 0}
    for page in doc_blocks.pages():
        page_blocks = doc_blocks.blocks(page)
        for index, block in enumerate(page_blocks):
            if block.language not in COMMANDS or block.marker == "skip":
                continue
            compiler, standard, suffix = COMMANDS[block.language]
            name = f"{page.stem}_{block.line}"
            source = work / f"{name}{suffix}"
            binary = work / name
            source.write_text(block.text, encoding="utf-8")
            command = [getattr(options, compiler), standard, "-Wall", "-Wextra", "-Wpedantic",
                       "-Werror", *shlex.split(options.flags),
                       *[f"-I{folder}" for folder in options.include],
                       str(source), str(library), f"-Wl,-rpath,{library.parent}",
                       "-o", str(binary)]
            built = subprocess.run(command, capture_output=True, text=True, check=False)
            if built.returncode != 0:
                failures.append(f"{block.where} does not compile:\n{built.stdout}{built.stderr}")
                continue
            done = subprocess.run([str(binary)], capture_output=True, text=True, timeout=120,
                                  check=False)
            ran[block.language] += 1
            print(f"{block.where}: exit {done.returncode}\n{done.stdout}{done.stderr}")
            shown = doc_blocks.output_after(page_blocks, index)
            if done.returncode != 0:
                failures.append(f"{block.where} failed ({done.returncode}):\n{done.stderr}")
            elif shown is not None and not doc_blocks.same_output(shown.text, done.stdout):
                failures.append(f"{block.where} printed\n{done.stdout}but {shown.where} shows\n"
                                f"{shown.text}")
    print(f"run_programs: {ran['c']} C and {ran['cpp']} C++ programs ran")
    if ran["c"] == 0 or ran["cpp"] == 0:
        failures.append("no C or no C++ program found: the pages lost their examples")
    for failure in failures:
        print(f"FAILED: {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
