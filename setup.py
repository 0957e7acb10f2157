"""Builds the extension module _trelkit with the project's own CMake build.

Everything else about the package is declared in pyproject.toml. The environment variables
CMAKE (the cmake program), CMAKE_GENERATOR and CMAKE_BUILD_PARALLEL_LEVEL are honoured; extra
configure options can be given in TRELKIT_CMAKE_ARGS.
"""

import os
import shlex
import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE_DIR = Path(__file__).resolve().parent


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
        build = [cmake, "--build", str(build_dir), "--target", "_trelkit"]
        if self.parallel:
            build += ["--parallel", str(self.parallel)]
        subprocess.run(configure, check=True)
        subprocess.run(build, check=True)

        built = build_dir / "python" / f"_trelkit{sysconfig.get_config_var('EXT_SUFFIX')}"
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(
    ext_modules=[Extension("_trelkit", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
