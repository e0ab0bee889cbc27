# SPDX-License-Identifier: MIT
"""Builds the extension zebkit._zebkit with the project's CMake build, so the module is
compiled with the same options (position-independent, hardened) as the programs."""

import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = pathlib.Path(__file__).resolve().parent
# What the module needs of the tree, in dependency order; MANIFEST.in grafts the same folders.
COMPONENTS = "boundary;codes;vocabulary;buslink;buttons;masters;tools/common;zebkit;bindings/python"


def projectversion():
    text = (SOURCE / "CMakeLists.txt").read_text()
    found = re.search(r"project\(zebkit VERSION ([0-9.]+)", text)
    if not found:
        raise RuntimeError("CMakeLists.txt: no project version")
    return found.group(1)


class CMakeBuild(build_ext):
    def build_extension(self, extension):
        # pybind11 from pip, or else Debian's pybind11-dev, whose CMake package CMake finds by
        # itself: a Python that is not Debian's builds offline with it.
        try:
            import pybind11

            pybind11option = [f"-Dpybind11_DIR={pybind11.get_cmake_dir()}"]
        except ImportError:
            pybind11option = []
        built = pathlib.Path(self.build_temp).resolve() / "cmake"
        package = built / "python"
        configuration = os.environ.get("ZEBKIT_BUILD_TYPE", "Release")
        subprocess.run(["cmake", "-S", str(SOURCE), "-B", str(built), f"-DCMAKE_BUILD_TYPE={configuration}",
                        f"-DZEBKIT_COMPONENTS={COMPONENTS}", "-DZEBKIT_TESTS=OFF", "-DZEBKIT_BENCH=OFF",
                        f"-DPython3_EXECUTABLE={sys.executable}", *pybind11option,
                        f"-DZEBKIT_PYTHON_DIR={package}"], check=True)
        jobs = self.parallel or os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or os.cpu_count() or 1
        subprocess.run(["cmake", "--build", str(built), "--target", "_zebkit", "-j", str(jobs)], check=True)
        made = next((package / "zebkit").glob("_zebkit*.so"))
        target = pathlib.Path(self.get_ext_fullpath(extension.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(made, target)


setup(version=projectversion(), ext_modules=[Extension("zebkit._zebkit", sources=[])],
      cmdclass={"build_ext": CMakeBuild})
