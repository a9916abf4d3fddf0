"""The DOZU container codec: lzpack's containers packed and unpacked in memory.

    import dozu
    container = dozu.pack(data)          # the bytes that lzpack writes for data
    assert dozu.unpack(container) == data
    dozu.read_header(container)          # Header(magic, fixed_word, unpacked_size, packed_size)
    stream = dozu.compress(data)         # the token stream alone, for a framing of one's own
    assert dozu.decompress(stream, len(data)) == data
    dozu.unpack_into(container, buffer)  # decoded into a writable buffer of one's own
    with dozu.open("file.dz", "wb") as f:  # a container written and read as a plain file
        f.write(data)

Every argument may be any object with the buffer protocol (bytes, bytearray, memoryview, an
array, mmap), read in place. The codec runs with the GIL released and keeps no state, so
threads may pack and unpack at once; pack and compress take threads= to split one input over
several. Inputs of 2 GiB or more raise OverflowError.
"""

from typing import NamedTuple

from dozu._dozu import (
    Error,
    __version__,
    compress,
    decompress,
    decompress_into,
    pack,
    unpack,
    unpack_into,
)
from dozu._dozu import read_header as _read_header
from dozu._open import DozuFile, open

__all__ = [
    "DozuFile",
    "Error",
    "Header",
    "__version__",
    "compress",
    "decompress",
    "decompress_into",
    "open",
    "pack",
    "read_header",
    "unpack",
    "unpack_into",
]


class Header(NamedTuple):
    """The 16-byte header of a container, its fields as they stand."""

    magic: bytes
    fixed_word: int
    unpacked_size: int
    packed_size: int


def read_header(container, /) -> Header:
    """The header of a container, with lzunpack's checks.

    Raises dozu.Error for fewer than 16 bytes, an unpacked_size of 0 or one above 2^31 - 1.
    The magic, the fixed word and packed_size are given unchecked, as lzunpack does not look
    at them.
    """
    return Header._make(_read_header(container))
