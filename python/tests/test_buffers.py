"""Every argument takes any object with the buffer protocol, read in place."""

import array
import mmap
import random
import tracemalloc

import pytest

import dozu
from inputs import EDGE_INPUTS

DATA = EDGE_INPUTS["period 17"] + EDGE_INPUTS["run of 2053"]
CONTAINER = dozu.pack(DATA)


def as_mmap(data):
    block = mmap.mmap(-1, len(data))
    block.write(data)
    return block


KINDS = {
    "bytes": bytes,
    "bytearray": bytearray,
    "memoryview": memoryview,
    "memoryview of a slice": lambda b: memoryview(b"xx" + b + b"yy")[2:-2],
    "array": lambda b: array.array("B", b),
    "mmap": as_mmap,
}


@pytest.mark.parametrize("kind", KINDS)
def test_every_buffer_kind_gives_what_bytes_give(kind):
    make = KINDS[kind]
    assert dozu.pack(make(DATA)) == CONTAINER
    assert dozu.unpack(make(CONTAINER)) == DATA
    assert dozu.read_header(make(CONTAINER)) == dozu.read_header(CONTAINER)
    stream = dozu.compress(make(DATA))
    assert dozu.decompress(make(stream), len(DATA)) == DATA


def test_array_of_wider_items_is_read_as_its_bytes():
    words = array.array("I", range(1000))
    assert dozu.unpack(dozu.pack(words)) == words.tobytes()


def traced_peak(call, argument):
    tracemalloc.start()
    try:
        tracemalloc.reset_peak()
        before = tracemalloc.get_traced_memory()[0]
        result = call(argument)
        return result, tracemalloc.get_traced_memory()[1] - before
    finally:
        tracemalloc.stop()


def test_pack_reads_its_input_in_place():
    # One block holds the container's room and the workspace; a copy of the input would add
    # the input's size to that.
    data = bytes(range(256)) * (16 * 1024)
    result, peak = traced_peak(dozu.pack, data)
    room = len(data) + len(data) // 8 + 16 + 256 * 1024
    assert peak < room
    assert dozu.unpack(result) == data


def test_unpack_reads_its_input_in_place():
    # Bytes that barely compress: the container is as large as what it holds.
    data = random.Random(28).randbytes(1 << 20)
    container = dozu.pack(data)
    assert len(container) > len(data)
    result, peak = traced_peak(dozu.unpack, container)
    assert result == data
    assert peak < len(data) + len(container) // 2
