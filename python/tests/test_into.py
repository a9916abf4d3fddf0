"""unpack_into and decompress_into decode into a caller's writable buffer, with the checks and
errors of unpack and decompress, and write nothing past what the container holds."""

import array
import mmap

import pytest

import dozu
from inputs import EDGE_INPUTS
from test_bad_input import BAD_CONTAINERS

DATA = EDGE_INPUTS["period 17"] + EDGE_INPUTS["run of 2053"]
CONTAINER = dozu.pack(DATA)
STREAM = CONTAINER[16:]
# Bytes around and after the decoded ones, which must stay as they were.
FILL = 0xEE
SPARE = 5


def as_mmap(size):
    block = mmap.mmap(-1, size)
    block.write(bytes([FILL]) * size)
    return block


def as_numpy(size):
    numpy = pytest.importorskip("numpy")
    return numpy.full(size, FILL, dtype=numpy.uint8)


def as_slice(size):
    # A view into the middle of a larger block: the bytes on both sides stay untouched.
    outer = bytearray([FILL]) * (size + 2 * SPARE)
    return memoryview(outer)[SPARE:-SPARE]


WRITABLE = {
    "bytearray": lambda size: bytearray([FILL]) * size,
    "array": lambda size: array.array("B", [FILL]) * size,
    "mmap": as_mmap,
    "memoryview slice": as_slice,
    "numpy array": as_numpy,
}


def whole(buffer):
    """All the bytes that buffer's own memory holds, those beside a slice included."""
    view = memoryview(buffer)
    return bytes(view.obj if isinstance(view.obj, bytearray) else view)


@pytest.mark.parametrize("kind", WRITABLE)
def test_unpack_into_fills_the_first_unpacked_size_bytes(kind):
    buffer = WRITABLE[kind](len(DATA) + SPARE)
    assert dozu.unpack_into(CONTAINER, buffer) == len(DATA)
    got = bytes(memoryview(buffer).cast("B"))
    assert got == DATA + bytes([FILL]) * SPARE
    if kind == "memoryview slice":
        assert whole(buffer) == bytes([FILL]) * SPARE + got + bytes([FILL]) * SPARE


@pytest.mark.parametrize("kind", WRITABLE)
def test_decompress_into_fills_the_whole_buffer(kind):
    buffer = WRITABLE[kind](len(DATA))
    assert dozu.decompress_into(STREAM, buffer) == len(DATA)
    assert bytes(memoryview(buffer).cast("B")) == DATA


def test_buffer_one_byte_short_raises_before_writing():
    buffer = bytearray([FILL]) * (len(DATA) - 1)
    with pytest.raises(dozu.Error, match="^oversized: it claims %d bytes" % len(DATA)):
        dozu.unpack_into(CONTAINER, buffer)
    assert buffer == bytearray([FILL]) * (len(DATA) - 1)


def test_decompress_into_a_shorter_buffer_decodes_as_far_as_it_holds():
    # As decompress with a smaller size: the stream may go on beyond what is asked for.
    buffer = bytearray(100)
    assert dozu.decompress_into(STREAM, buffer) == 100
    assert buffer == DATA[:100]


def claim(container):
    return int.from_bytes(container[8:12], "little") if len(container) >= 12 else 0


# The bad containers whose claim a small buffer can hold, so that the reason is unpack's own.
SMALL_CLAIMS = [n for n, (c, _) in BAD_CONTAINERS.items() if claim(c) <= 64 or claim(c) > 2**31 - 1]


@pytest.mark.parametrize("name", SMALL_CLAIMS)
def test_bad_container_raises_what_unpack_raises(name):
    container, reason = BAD_CONTAINERS[name]
    with pytest.raises(dozu.Error, match="^" + reason):
        dozu.unpack_into(container, bytearray(64))


# Those whose stream decompress looks at: a size it takes, and a stream after the header.
BAD_STREAMS = [
    n for n, (c, _) in BAD_CONTAINERS.items() if len(c) > 16 and 0 < claim(c) <= 64
]


@pytest.mark.parametrize("name", BAD_STREAMS)
def test_bad_stream_raises_what_decompress_raises(name):
    container, reason = BAD_CONTAINERS[name]
    size = claim(container)
    with pytest.raises(dozu.Error, match="^" + reason):
        dozu.decompress_into(container[16:], bytearray(size))


def test_claim_that_the_stream_cannot_reach_is_refused_before_writing():
    buffer = bytearray([FILL]) * (1 << 20)
    container = CONTAINER[:8] + (1 << 20).to_bytes(4, "little") + CONTAINER[12:]
    with pytest.raises(dozu.Error, match="^truncated: a stream of"):
        dozu.unpack_into(container, buffer)
    assert buffer.count(FILL) == len(buffer)


def test_empty_buffer_raises_from_decompress_into():
    with pytest.raises(dozu.Error, match="^the buffer is empty"):
        dozu.decompress_into(STREAM, bytearray())


@pytest.mark.parametrize(
    "buffer",
    [b"x" * 4000, memoryview(bytearray(4000)).toreadonly(), "x" * 4000],
    ids=["bytes", "read-only memoryview", "str"],
)
def test_buffer_that_cannot_be_written_raises(buffer):
    for call in (dozu.unpack_into, lambda s, b: dozu.decompress_into(STREAM, b)):
        with pytest.raises((BufferError, TypeError)):
            call(CONTAINER, buffer)


def test_buffer_with_gaps_raises():
    with pytest.raises(BufferError):
        dozu.unpack_into(CONTAINER, memoryview(bytearray(2 * len(DATA)))[::2])


# Where the container and the output stand in one block: the container's start, the output's
# start, and whether they share bytes.
PLACES = {
    "the same bytes": (0, 0, True),
    "output starts inside the container": (0, len(CONTAINER) - 1, True),
    "container starts inside the output": (len(DATA) - 20, 0, True),
    # The stream that decompress_into reads starts at the output's last byte.
    "stream starts at the output's last byte": (len(DATA) - 17, 0, True),
    "output right after the container": (0, len(CONTAINER), False),
    "container right after the output": (len(DATA), 0, False),
}


@pytest.mark.parametrize("name", PLACES)
def test_buffer_that_shares_bytes_with_the_input_is_refused(name):
    # Decoding where the input still has to be read would give a wrong result without error.
    container_at, output_at, shared = PLACES[name]
    block = bytearray(len(CONTAINER) + len(DATA) + 1)
    block[container_at : container_at + len(CONTAINER)] = CONTAINER
    view = memoryview(block)
    container = view[container_at : container_at + len(CONTAINER)]
    output = view[output_at : output_at + len(DATA)]
    if shared:
        with pytest.raises(ValueError, match="shares bytes"):
            dozu.unpack_into(container, output)
        with pytest.raises(ValueError, match="shares bytes"):
            dozu.decompress_into(container[16:], output)
    else:
        assert dozu.unpack_into(container, output) == len(DATA)
        assert output == DATA


def test_buffer_is_released_after_each_call():
    # A bytearray whose buffer is still held cannot be resized.
    buffer = bytearray(len(DATA))
    dozu.unpack_into(CONTAINER, buffer)
    with pytest.raises(dozu.Error):
        dozu.unpack_into(CONTAINER[:-1], buffer)
    with pytest.raises(ValueError):
        dozu.unpack_into(buffer, buffer)
    dozu.decompress_into(STREAM, buffer)
    buffer.append(0)
