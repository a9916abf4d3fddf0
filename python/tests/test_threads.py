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


@pytest.mark.parametrize(
    "call,argument,result",
    [(dozu.pack, BIG, BIG_CONTAINER), (dozu.unpack, BIG_CONTAINER, BIG)],
    ids=["pack 64 MiB", "unpack 64 MiB"],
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
