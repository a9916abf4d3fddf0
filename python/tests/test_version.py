"""The module's version is the library's, as CMake's project names it."""

import importlib.metadata
import re

import dozu
from inputs import ROOT


def test_version_is_the_cmake_project_version():
    cmake = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    version = re.search(r"project\(dozu VERSION (\S+)", cmake).group(1)
    assert dozu.__version__ == version
    assert importlib.metadata.version("dozu") == version
