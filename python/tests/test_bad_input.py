"""Damaged, truncated and oversized containers, wrong argument types and sizes: each raises,
and none gives a partial result."""

import mmap
import tracemalloc

import pytest

import dozu

MAGIC = bytes([0x4A, 0x44, 0x4C, 0x5A])
FIXED_WORD = 0x1002
# abcabcabc: three literals, then a near match of distance 3 and length 6.
ABC_STREAM = bytes.fromhex("08 01 61 62 63 02 03")


def container_of(unpacked_size, stream, magic=MAGIC, fixed_word=FIXED_WORD, packed_size=None):
    packed = len(stream) if packed_size is None else packed_size
    fields = [fixed_word, unpacked_size, packed]
    return magic + b"".join(f.to_bytes(4, "little") for f in fields) + stream


ABC = container_of(9, ABC_STREAM)

# Each container that raises, with the start of its reason.
BAD_CONTAINERS = {
    "empty": (b"", "truncated"),
    "under 12 bytes": (ABC[:9], "truncated"),
    "15 bytes": (ABC[:15], "truncated"),
    "header alone": (ABC[:16], "truncated"),
    "unpacked size 0": (container_of(0, ABC_STREAM), "damaged"),
    "unpacked size 2^31": (container_of(2**31, ABC_STREAM), "oversized"),
    "unpacked size beyond 31 bits": (container_of(0xFFFFFFFF, ABC_STREAM), "oversized"),
    "largest unpacked size": (container_of(2**31 - 1, ABC_STREAM), "truncated"),
    "one byte more than the stream holds": (container_of(10, ABC_STREAM), "truncated"),
    "stream shorter than its size": (container_of(9, bytes.fromhex("08 01 61 62 63")), "truncated"),
    "stream ends inside a match": (container_of(9, bytes.fromhex("08 01 61 62 63 02")), "truncated"),
    "first token a near match": (container_of(9, bytes.fromhex("01 01 00 00")), "damaged"),
    "first token a far match": (container_of(9, bytes.fromhex("01 00 00 00")), "damaged"),
    "match reaches before the start": (
        container_of(9, bytes.fromhex("04 01 61 62 02 00")),
        "damaged",
    ),
}

# Containers that decode whole although not as lzpack writes them.
ODD_CONTAINERS = {
    "more stream than its size": (container_of(4, ABC_STREAM), b"abca"),
    "header fields not checked": (
        container_of(9, ABC_STREAM, bytes(4), 0x77665544, packed_size=0xFFFFFFFF),
        b"abcabcabc",
    ),
}


@pytest.mark.parametrize("name", BAD_CONTAINERS)
def test_bad_container_raises_its_reason(name):
    container, reason = BAD_CONTAINERS[name]
    with pytest.raises(dozu.Error, match="^" + reason):
        dozu.unpack(container)


@pytest.mark.parametrize("name", [n for n, (c, _) in BAD_CONTAINERS.items() if len(c) >= 16])
def test_bad_stream_raises_from_decompress(name):
    container, reason = BAD_CONTAINERS[name]
    size = int.from_bytes(container[8:12], "little")
    if size > 2**31 - 1:
        with pytest.raises(OverflowError):
            dozu.decompress(container[16:], size)
    elif size == 0:
        # Told in decompress's own terms: it has no header.
        with pytest.raises(dozu.Error, match="^size is 0"):
            dozu.decompress(container[16:], size)
    else:
        with pytest.raises(dozu.Error, match="^" + reason):
            dozu.decompress(container[16:], size)


@pytest.mark.parametrize("name", ODD_CONTAINERS)
def test_odd_container_decodes_as_lzunpack_decodes_it(name):
    container, data = ODD_CONTAINERS[name]
    assert dozu.unpack(container) == data


@pytest.mark.parametrize(
    "name,reason",
    [
        ("15 bytes", "truncated"),
        ("unpacked size 0", "damaged"),
        ("unpacked size beyond 31 bits", "oversized"),
    ],
)
def test_read_header_refuses_what_lzunpack_refuses_at_once(name, reason):
    with pytest.raises(dozu.Error, match="^" + reason):
        dozu.read_header(BAD_CONTAINERS[name][0])


def test_read_header_gives_unchecked_fields_as_they_stand():
    container, _ = ODD_CONTAINERS["header fields not checked"]
    assert dozu.read_header(container) == (bytes(4), 0x77665544, 9, 0xFFFFFFFF)


def test_error_is_a_value_error():
    assert issubclass(dozu.Error, ValueError)


@pytest.mark.parametrize("function", [dozu.pack, dozu.compress])
@pytest.mark.parametrize("empty", [b"", bytearray(), memoryview(b"abc")[:0]])
def test_empty_input_raises(function, empty):
    with pytest.raises(dozu.Error, match="^empty input"):
        function(empty)


@pytest.mark.parametrize("function", [dozu.pack, dozu.compress])
def test_empty_input_is_let_go_when_it_raises(function):
    empty = bytearray()
    with pytest.raises(dozu.Error):
        function(empty)
    # A bytearray whose buffer is still held cannot be resized.
    empty.append(0)


def test_size_zero_raises_from_decompress():
    with pytest.raises(dozu.Error, match="^size is 0: there is nothing to decode"):
        dozu.decompress(ABC_STREAM, 0)


TYPE_ERRORS = [
    ("pack", ("text",)),
    ("pack", (None,)),
    ("pack", (7,)),
    ("pack", ([1, 2, 3],)),
    ("pack", ()),
    ("pack", (b"a", b"b")),
    ("compress", ("text",)),
    ("unpack", ("text",)),
    ("unpack", (None,)),
    ("read_header", ("x" * 16,)),
    ("read_header", (None,)),
    ("decompress", ("text", 9)),
    ("decompress", (ABC_STREAM, "9")),
    ("decompress", (ABC_STREAM, 9.0)),
    ("decompress", (ABC_STREAM,)),
    ("decompress", (ABC_STREAM, 9, 9)),
]


@pytest.mark.parametrize(
    "function,args", TYPE_ERRORS, ids=["%s%r" % (f, a) for f, a in TYPE_ERRORS]
)
def test_wrong_argument_type_raises_type_error(function, args):
    with pytest.raises(TypeError):
        getattr(dozu, function)(*args)


def test_buffer_with_gaps_raises_buffer_error():
    # Its bytes cannot be read in place as one block.
    with pytest.raises(BufferError):
        dozu.pack(memoryview(b"abcdefgh")[::2])


def test_negative_size_raises_value_error():
    with pytest.raises(ValueError):
        dozu.decompress(ABC_STREAM, -1)


@pytest.mark.parametrize("size", [2**31, 2**64])
def test_size_of_2_gib_or_more_raises_overflow_error(size):
    with pytest.raises(OverflowError):
        dozu.decompress(ABC_STREAM, size)


def untouched_block(size):
    """size bytes of address space, never touched: a call that read them would fault them in."""
    try:
        block = mmap.mmap(-1, size)
    except (OverflowError, OSError) as e:
        pytest.skip("no %d bytes of address space here: %s" % (size, e))
    yield block
    block.close()


@pytest.fixture(scope="module")
def two_gib():
    yield from untouched_block(2**31)


@pytest.fixture(scope="module")
def largest_input():
    yield from untouched_block(2**31 - 1)


@pytest.mark.parametrize(
    "call",
    [dozu.pack, dozu.compress, dozu.unpack, dozu.read_header, lambda b: dozu.decompress(b, 9)],
    ids=["pack", "compress", "unpack", "read_header", "decompress"],
)
def test_input_of_2_gib_raises_overflow_error(two_gib, call):
    with pytest.raises(OverflowError):
        call(two_gib)


def test_input_of_2_gib_less_one_byte_is_read(largest_input):
    # Zero bytes: a header whose unpacked_size is 0, and a stream of literals of zero.
    with pytest.raises(dozu.Error, match="^damaged"):
        dozu.read_header(largest_input)
    with pytest.raises(dozu.Error, match="^damaged"):
        dozu.unpack(largest_input)
    assert dozu.decompress(largest_input, 9) == bytes(9)


def test_size_that_the_stream_cannot_reach_is_refused_before_its_block():
    # Twenty-three bytes claiming 2 GiB would otherwise have that much allocated first.
    tracemalloc.start()
    try:
        with pytest.raises(dozu.Error, match="^truncated"):
            dozu.unpack(BAD_CONTAINERS["largest unpacked size"][0])
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    assert peak < 1 << 20
