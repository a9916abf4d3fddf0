"""Calls leave nothing behind: no reference, no block, on the paths that succeed and those that
raise."""

import io
import random
import sys
import tracemalloc

import pytest

import dozu

ROUNDS = 1000


def one_round(seed):
    # New objects each round, so that a reference kept to an argument keeps its block alive.
    data = random.Random(seed).randbytes(2000) + bytes(3000)
    container = dozu.pack(bytearray(data))
    assert dozu.unpack(memoryview(container)) == data
    assert dozu.decompress(dozu.compress(data), len(data)) == data
    dozu.read_header(container)
    # A cut or damaged container's output block is made before the fault shows.
    for bad in (
        lambda: dozu.unpack(container[:-1]),
        lambda: dozu.unpack(container[:16] + bytes.fromhex("01 01 00 00")),
        lambda: dozu.decompress(container[16:], len(data) + 1),
        lambda: dozu.pack(b""),
    ):
        with pytest.raises(dozu.Error):
            bad()


def test_a_thousand_rounds_do_not_grow_the_traced_memory():
    one_round(-1)
    tracemalloc.start()
    try:
        before = tracemalloc.get_traced_memory()[0]
        for seed in range(ROUNDS):
            one_round(seed)
        grown = tracemalloc.get_traced_memory()[0] - before
    finally:
        tracemalloc.stop()
    # A block of one round left behind would add at least a few megabytes.
    assert grown < 64 * 1024


def test_calls_keep_no_reference_to_their_arguments():
    data = bytearray(random.Random(1).randbytes(3000))
    container = dozu.pack(data)
    stream = dozu.compress(data)
    counts = [sys.getrefcount(x) for x in (data, container, stream)]
    for _ in range(ROUNDS):
        dozu.pack(data)
        dozu.unpack(container)
        dozu.read_header(container)
        dozu.decompress(stream, len(data))
        with pytest.raises(dozu.Error):
            dozu.unpack(container[:-1])
    assert [sys.getrefcount(x) for x in (data, container, stream)] == counts
    # A bytearray whose buffer is still held cannot be resized.
    data.append(0)


def test_reading_an_open_container_holds_a_piece_at_a_time():
    # 40 MB of one byte value pack to a few kilobytes; decoded whole, they would be traced at once.
    size = 40 * 1024 * 1024
    container = dozu.pack(bytes([7]) * size)
    piece = 1 << 20
    tracemalloc.start()
    try:
        with dozu.open(io.BytesIO(container)) as file:
            read = 0
            while data := file.read(piece):
                assert data == bytes([7]) * len(data)
                read += len(data)
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    assert read == size
    assert peak < 4 * piece


@pytest.mark.parametrize("threads", [1, 2])
def test_writing_a_path_holds_a_piece_at_a_time(threads, tmp_path):
    # 40 MB written in pieces of 1 MB; collected whole, they would be traced at once. The
    # encoder on threads holds a window of about 5 MiB a thread besides.
    size = 40 * 1024 * 1024
    piece = bytes([7]) * (1 << 20)
    path = tmp_path / "file.dz"
    tracemalloc.start()
    try:
        with dozu.open(path, "wb", threads=threads) as file:
            for _ in range(size // len(piece)):
                file.write(piece)
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    assert path.read_bytes() == dozu.pack(bytes([7]) * size)
    assert peak < 4 * len(piece) + (0 if threads == 1 else threads * 6 * 1024 * 1024)
