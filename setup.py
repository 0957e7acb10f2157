"""Builds the extension module _trelkit with the project's own CMake build.

Everything else about the package is declared in pyproject.toml; the version is read from
CMakeLists.txt, the one place it is written, and the license is given in the form the
installed setuptools takes. The environment variables CMAKE (the cmake
program), CMAKE_GENERATOR and CMAKE_BUILD_PARALLEL_LEVEL are honoured; extra configure options
can be given in TRELKIT_CMAKE_ARGS.

All that the build writes (the CMake tree, setuptools' build and egg-info folders) goes into a
temporary folder outside the source tree, removed when the build ends, so that `pip install .`
leaves the tree as it found it. TRELKIT_BUILD_DIR names a folder to use (and keep) instead.
"""

import atexit
import os
import re
import shlex
import shutil
import subprocess
import sys
import sysconfig
import tempfile
from pathlib import Path

import setuptools
from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE_DIR = Path(__file__).resolve().parent


def project_version() -> str:
    text = (SOURCE_DIR / "CMakeLists.txt").read_text(encoding="utf-8")
    match = re.search(r"project\(\s*trelkit\s+VERSION\s+([0-9]+\.[0-9]+\.[0-9]+)", text)
    if match is None:
        raise RuntimeError("CMakeLists.txt declares no project(trelkit VERSION x.y.z)")
    return match.group(1)


def license_metadata() -> dict:
    """MIT, as an SPDX expression where setuptools takes one (77 and later; it deprecates the
    older `license` text there), else as the license text field."""
    major = int(setuptools.__version__.split(".")[0])
    return {"license_expression": "MIT"} if major >= 77 else {"license": "MIT"}


def work_dir() -> Path:
    chosen = os.environ.get("TRELKIT_BUILD_DIR")
    if chosen:
        return Path(chosen).resolve()
    made = Path(tempfile.mkdtemp(prefix="trelkit-build-"))
    atexit.register(shutil.rmtree, made, ignore_errors=True)
    return made


class CMakeBuild(build_ext):
    def build_extension(self, ext: Extension) -> None:
        cmake = os.environ.get("CMAKE", "cmake")
        if shutil.which(cmake) is None:
            raise RuntimeError("building trelkit needs CMake 3.25 or newer (apt install cmake)")
        build_dir = Path(self.build_temp).resolve() / "cmake"
        configure = [
            cmake, "-S", str(SOURCE_DIR), "-B", str(build_dir),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DTRELKIT_BUILD_PYTHON=ON",
            "-DTRELKIT_BUILD_TESTS=OFF",
            "-DTRELKIT_BUILD_EXAMPLES=OFF",
            "-DTRELKIT_BUILD_BENCHMARKS=OFF",
            f"-DPython3_EXECUTABLE={sys.executable}",
        ]
        if "CMAKE_GENERATOR" not in os.environ and shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        configure += shlex.split(os.environ.get("TRELKIT_CMAKE_ARGS", ""))
        # "_trelkit" or "trelkit._kinematics": the CMake target is the last part of the name,
        # built where the package's own copy of it lies in the build tree.
        target_name = ext.name.rsplit(".", 1)[-1]
        build = [cmake, "--build", str(build_dir), "--target", target_name]
        if self.parallel:
            build += ["--parallel", str(self.parallel)]
        subprocess.run(configure, check=True)
        subprocess.run(build, check=True)

        built = (build_dir / "python" / Path(*ext.name.split(".")[:-1]) /
                 f"{target_name}{sysconfig.get_config_var('EXT_SUFFIX')}")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


WORK_DIR = work_dir()
setup(
    version=project_version(),
    **license_metadata(),
    ext_modules=[Extension("_trelkit", sources=[]),
                 Extension("trelkit._kinematics", sources=[]),
                 Extension("trelkit._planner", sources=[]),
                 Extension("trelkit._tracking", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={
        "build": {"build_base": str(WORK_DIR / "build")},
        "egg_info": {"egg_base": str(WORK_DIR)},
    },
)
