"""Builds the extension module over the codec library.

The library is built by the repository's own CMake files (its static `dozu` target), so that
its source list and the per-file instruction-set flags stand in one place; the extension links
the resulting libdozu.a and uses the public C interface, dozu/dozu.h, alone.
"""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent


def library_version():
    """The version of the CMake project, the one source of the library's version."""
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"project\(\s*dozu\s+VERSION\s+([0-9]+(?:\.[0-9]+)*)", text)
    if found is None:
        sys.exit("setup.py: no project(dozu VERSION ...) line in " + str(ROOT / "CMakeLists.txt"))
    return found.group(1)


def build_jobs():
    if os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL"):
        return os.environ["CMAKE_BUILD_PARALLEL_LEVEL"]
    return str(min(os.cpu_count() or 1, 8))


class build_ext_with_cmake(build_ext):
    """Builds libdozu.a with CMake first, then the extension against it."""

    def build_extension(self, ext):
        cmake = shutil.which("cmake")
        if cmake is None:
            sys.exit("setup.py: cmake is needed to build the codec library (Debian: cmake)")
        folder = Path(self.build_temp).resolve() / "cmake"
        configure = [
            cmake, "-S", str(ROOT), "-B", str(folder),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DBUILD_SHARED_LIBS=OFF",
            "-DDOZU_TESTS=OFF",
            "-DDOZU_BENCH=OFF",
            "-DCMAKE_POSITION_INDEPENDENT_CODE=ON",
        ]
        subprocess.run(configure, check=True, stdout=subprocess.DEVNULL)
        subprocess.run([cmake, "--build", str(folder), "--target", "dozu", "--parallel",
                        build_jobs()], check=True, stdout=subprocess.DEVNULL)
        library = folder / "libdozu.a"
        if not library.is_file():
            sys.exit("setup.py: the CMake build made no " + str(library))
        ext.extra_objects = [str(library)]
        # A rebuilt library relinks the module even where its own source is unchanged.
        ext.depends = ext.depends + [str(library)]
        super().build_extension(ext)


setup(
    version=library_version(),
    packages=["dozu"],
    package_data={"dozu": ["py.typed", "*.pyi"]},
    ext_modules=[
        Extension(
            "dozu._dozu",
            sources=["src/dozu_module.c"],
            include_dirs=[str(ROOT)],
            depends=[str(ROOT / "dozu" / "dozu.h")],
            define_macros=[("DOZU_VERSION", '"' + library_version() + '"')],
            extra_compile_args=["-std=c11", "-Wall", "-Wextra", "-Wpedantic"],
            # The parallel call's threads come from the C++ runtime.
            libraries=["stdc++"],
            # The codec's functions stay inside the module: another copy of the library loaded
            # into the same process keeps its own.
            extra_link_args=["-Wl,--exclude-libs,ALL"],
        )
    ],
    cmdclass={"build_ext": build_ext_with_cmake},
)
