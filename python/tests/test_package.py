"""What the installed package shows of itself: text signatures, and the licence it carries."""

import importlib.metadata
import inspect

import pytest

import dozu
from inputs import ROOT

SIGNATURES = {
    "pack": "(data, /, *, threads=1)",
    "compress": "(data, /, *, threads=1)",
    "unpack": "(container, /, *, max_size=None)",
    "unpack_into": "(container, buffer, /)",
    "decompress": "(stream, size, /)",
    "decompress_into": "(stream, buffer, /)",
    "read_header": "(container, /) -> dozu.Header",
    "open": "(file, mode='rb', *, max_size=None, threads=1)",
}


def test_every_function_is_listed_here():
    functions = {n for n in dozu.__all__ if inspect.isroutine(getattr(dozu, n))}
    assert functions == set(SIGNATURES)


@pytest.mark.parametrize("name", SIGNATURES)
def test_function_has_its_text_signature(name):
    assert str(inspect.signature(getattr(dozu, name))) == SIGNATURES[name]


def test_licence_travels_with_the_installed_package():
    licence = importlib.metadata.distribution("dozu").read_text("LICENSE")
    assert licence == (ROOT / "LICENSE").read_text(encoding="utf-8")
