"""Threads pack and unpack at once, with the GIL released while the codec runs."""

import random
import sys
import threading
from concurrent.futures import ThreadPoolExecutor

import pytest

import dozu
from inputs import EDGE_INPUTS, corpus_files

THREADS = 8


def inputs():
    generated = [random.Random(seed).randbytes(50_000 + seed) for seed in range(4)]
    corpus = [p.read_bytes() for p in corpus_files()[:6]]
    return list(EDGE_INPUTS.values()) + generated + corpus


def test_eight_threads_give_the_single_thread_results():
    data = inputs() * 4
    expected = [dozu.pack(d) for d in data]
    start = threading.Barrier(THREADS)

    def pack_all(offset):
        start.wait()
        # Each thread starts at another input, so that different inputs overlap in time.
        order = [(offset + i) % len(data) for i in range(len(data))]
        packed = {i: dozu.pack(data[i]) for i in order}
        unpacked = {i: dozu.unpack(packed[i]) for i in order}
        return packed, unpacked

    with ThreadPoolExecutor(THREADS) as pool:
        results = list(pool.map(pack_all, range(0, THREADS * 7, 7)))
    for packed, unpacked in results:
        assert [packed[i] for i in range(len(data))] == expected
        assert [unpacked[i] for i in range(len(data))] == data


BIG = bytes(range(256)) * (1 << 18)
BIG_CONTAINER = dozu.pack(BIG)


def unpack_into_own_buffer(container):
    buffer = bytearray(len(BIG))
    dozu.unpack_into(container, buffer)
    return buffer


@pytest.mark.parametrize(
    "call,argument,result",
    [
        (dozu.pack, BIG, BIG_CONTAINER),
        (dozu.unpack, BIG_CONTAINER, BIG),
        (unpack_into_own_buffer, BIG_CONTAINER, BIG),
        (lambda data: dozu.pack(data, threads=2), BIG, BIG_CONTAINER),
    ],
    ids=["pack 64 MiB", "unpack 64 MiB", "unpack_into 64 MiB", "pack 64 MiB on 2 threads"],
)
def test_a_thread_runs_on_while_another_runs_the_codec(call, argument, result):
    ticks = [0]
    seen = {}
    done = threading.Event()

    def worker():
        seen["before"] = ticks[0]
        seen["result"] = call(argument)
        seen["after"] = ticks[0]
        done.set()

    # Hand the GIL over often, so that a call that kept it would leave only a few ticks in
    # between; one that lets it go leaves the codec's whole time to this thread's loop.
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    try:
        thread = threading.Thread(target=worker)
        thread.start()
        while not done.is_set():
            ticks[0] += 1
        thread.join()
    finally:
        sys.setswitchinterval(interval)
    assert seen["after"] - seen["before"] > 10_000
    assert seen["result"] == result


def long_inputs():
    """Inputs long enough to be split over threads, among them runs and short repeats, in which
    a piece's border cannot be settled where it falls, and the whole corpus as one input."""
    noise = random.Random(35).randbytes(600_000)
    long = {
        "random bytes": noise,
        "a run of zeros": bytes(1_500_000),
        "a 7-byte pattern": b"abcdefg" * 200_000,
        "runs and noise in turn": b"".join(
            noise[i : i + 5000] + bytes(70_000) for i in range(0, 100_000, 5000)
        ),
    }
    corpus = b"".join(p.read_bytes() for p in corpus_files())
    if corpus:
        long["the corpus as one input"] = corpus
    return {**long, **{n: EDGE_INPUTS[n] for n in ("one byte", "run of 4101", "period 17")}}


LONG_INPUTS = long_inputs()


@pytest.mark.parametrize("threads", [0, 2, 4])
@pytest.mark.parametrize("name", LONG_INPUTS)
def test_any_number_of_threads_gives_the_one_thread_bytes(name, threads):
    data = LONG_INPUTS[name]
    assert dozu.pack(data, threads=threads) == dozu.pack(data)
    assert dozu.compress(data, threads=threads) == dozu.compress(data)


@pytest.mark.parametrize(
    "threads,error", [(-1, ValueError), (2**31, OverflowError), (1.0, TypeError), ("2", TypeError)]
)
def test_bad_threads_raise(threads, error):
    for call in (dozu.pack, dozu.compress):
        with pytest.raises(error):
            call(b"abc", threads=threads)
