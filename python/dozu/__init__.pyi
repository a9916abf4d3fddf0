# The types of the package dozu.
import io
import os
from typing import Literal, NamedTuple, Optional, Union

from _typeshed import ReadableBuffer, SupportsRead, SupportsWrite, WriteableBuffer

__version__: str

class Error(ValueError): ...

class Header(NamedTuple):
    magic: bytes
    fixed_word: int
    unpacked_size: int
    packed_size: int

def pack(data: ReadableBuffer, /, *, threads: int = ...) -> bytes: ...
def unpack(container: ReadableBuffer, /, *, max_size: Optional[int] = ...) -> bytes: ...
def unpack_into(container: ReadableBuffer, buffer: WriteableBuffer, /) -> int: ...
def compress(data: ReadableBuffer, /, *, threads: int = ...) -> bytes: ...
def decompress(stream: ReadableBuffer, size: int, /) -> bytes: ...
def decompress_into(stream: ReadableBuffer, buffer: WriteableBuffer, /) -> int: ...
def read_header(container: ReadableBuffer, /) -> Header: ...

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
_Mode = Literal["rb", "r", "wb", "w"]

class DozuFile(io.BufferedIOBase):
    name: Union[str, bytes, None]
    mode: Literal["rb", "wb"]
    def __init__(
        self,
        file: Union[_Path, SupportsRead[bytes], SupportsWrite[bytes]],
        mode: _Mode = ...,
        *,
        max_size: Optional[int] = ...,
        threads: int = ...,
    ) -> None: ...

def open(
    file: Union[_Path, SupportsRead[bytes], SupportsWrite[bytes]],
    mode: _Mode = ...,
    *,
    max_size: Optional[int] = ...,
    threads: int = ...,
) -> DozuFile: ...
