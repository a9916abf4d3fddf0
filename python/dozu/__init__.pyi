# The types of the package dozu.
from typing import NamedTuple

from _typeshed import ReadableBuffer

__version__: str

class Error(ValueError): ...

class Header(NamedTuple):
    magic: bytes
    fixed_word: int
    unpacked_size: int
    packed_size: int

def pack(data: ReadableBuffer, /) -> bytes: ...
def unpack(container: ReadableBuffer, /) -> bytes: ...
def compress(data: ReadableBuffer, /) -> bytes: ...
def decompress(stream: ReadableBuffer, size: int, /) -> bytes: ...
def read_header(container: ReadableBuffer, /) -> Header: ...
