"""Builds the tarnwick package through the project's CMake build.

The extension module comes from the CMake target _tarnwick of the source tree
above this folder (with the library linked in), built with the interpreter
that runs this script; the version is the library's own.
"""

import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent


def library_version():
    # The project() call of the top-level CMakeLists.txt holds the version.
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(tarnwick\s+VERSION\s+([0-9.]+)", text).group(1)


class cmake_build_ext(build_ext):
    def build_extension(self, ext):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DTARNWICK_BUILD_PYTHON=ON",
            "-DTARNWICK_BUILD_TESTS=OFF",
            "-DTARNWICK_BUILD_BENCHMARKS=OFF",
            "-DTARNWICK_BUILD_TOOLS=OFF",
            "-DTARNWICK_BUILD_EXAMPLES=OFF",
            "-DTARNWICK_INSTALL=OFF",
            f"-DPython_EXECUTABLE={sys.executable}",
        ]
        if shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        subprocess.check_call(configure)
        jobs = str(min(os.cpu_count() or 2, 6))
        subprocess.check_call(["cmake", "--build", str(build), "--target", "_tarnwick", "-j", jobs])
        built = next((build / "python" / "tarnwick").glob("_tarnwick*.so"))
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(built, target)


setup(
    name="tarnwick",
    version=library_version(),
    description="JSON parsing, writing and formatting with the tarnwick library",
    python_requires=">=3.9",
    packages=["tarnwick"],
    ext_modules=[Extension("tarnwick._tarnwick", sources=[])],
    cmdclass={"build_ext": cmake_build_ext},
    extras_require={"dask": ["dask[bag,dataframe]", "distributed"]},
    zip_safe=False,
)
