"""python -m dozu.bench_scaling [FILE...]: how decoding scales over threads, and what dozu.open
costs over the calls that it makes.

Each file (default: the corpus in DOZU_CORPUS_DIR, else ../shared/corpus) is packed once.
Then, in RUNS interleaved rounds (default 5), medians of wall time:
- decode: one thread decodes every file PASSES times (default 10), then THREADS threads
  (default 8) do the same each, at once; MB/s of all that they decode, for unpack (a new result
  each call) and unpack_into (a buffer per thread, reused). The ratio is THREADS threads' MB/s
  over one thread's; "busy" is the CPU time over the wall time, the cores that the threads
  had: on a shared machine, below the number pinned. Pin it to a few cores to see how it scales
  on them:
      taskset -c 0-2 python -m dozu.bench_scaling
- pack: every file packed on one thread with threads=1 and with threads=PACK_THREADS
  (default 4), and the ratio of their MB/s.
- open: dozu.open(path, "rb").read() against dozu.unpack(open(path, "rb").read()), for each
  file's container written to a temporary folder (read from the page cache), PASSES times each
  in turn; the ratio is open's time over the plain calls'.
"""

import builtins
import os
import statistics
import sys
import tempfile
import threading
import time
from pathlib import Path

import dozu
from dozu.bench import corpus_files


def run_at_once(count, work):
    """The wall time and the process's CPU time of count threads each running work(index),
    started together."""
    start = threading.Barrier(count + 1)

    def body(index):
        start.wait()
        work(index)

    threads = [threading.Thread(target=body, args=(i,)) for i in range(count)]
    for thread in threads:
        thread.start()
    start.wait()
    began, began_cpu = time.perf_counter(), time.process_time()
    for thread in threads:
        thread.join()
    return time.perf_counter() - began, time.process_time() - began_cpu


def timed(work):
    began = time.perf_counter()
    work()
    return time.perf_counter() - began


def main(arguments):
    with tempfile.TemporaryDirectory() as work:
        measure(arguments, Path(work))


def measure(arguments, work):
    rounds = int(os.environ.get("RUNS", "5"))
    passes = int(os.environ.get("PASSES", "10"))
    count = int(os.environ.get("THREADS", "8"))
    pack_threads = int(os.environ.get("PACK_THREADS", "4"))
    files = corpus_files(arguments)
    datas = [p.read_bytes() for p in files]
    containers = [dozu.pack(d) for d in datas]
    paths = [work / (p.name + ".dz") for p in files]
    for path, container in zip(paths, containers):
        path.write_bytes(container)
    largest = max(len(d) for d in datas)
    buffers = [bytearray(largest) for _ in range(count)]
    total = sum(len(d) for d in datas)

    def unpack_all(index):
        for _ in range(passes):
            for container in containers:
                dozu.unpack(container)

    def unpack_into_all(index):
        buffer = buffers[index]
        for _ in range(passes):
            for container in containers:
                dozu.unpack_into(container, buffer)

    def open_all():
        for path in paths:
            with dozu.open(path, "rb") as file:
                file.read()

    def calls_all():
        for path in paths:
            with builtins.open(path, "rb") as file:
                dozu.unpack(file.read())

    times = {}

    def record(key, seconds):
        times.setdefault(key, []).append(seconds)

    for _ in range(rounds):
        for name, work in (("unpack", unpack_all), ("unpack_into", unpack_into_all)):
            for threads in (1, count):
                wall, cpu = run_at_once(threads, work)
                record((name, threads), wall)
                record((name, threads, "busy"), cpu / wall)
        for threads in (1, pack_threads):
            record(("pack", threads), timed(lambda: [dozu.pack(d, threads=threads) for d in datas]))
        record("open", 0)
        record("calls", 0)
        for _ in range(passes):
            times["open"][-1] += timed(open_all)
            times["calls"][-1] += timed(calls_all)
    median = {key: statistics.median(values) for key, values in times.items()}

    affinity = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else "?"
    print("dozu %s, %d files, %d bytes, %s processors usable; wall-time medians of %d rounds" % (
        dozu.__version__, len(files), total, affinity, rounds))
    print("%-12s %14s %14s %7s %6s" % (
        "decode", "1 thread MB/s", "%d threads MB/s" % count, "ratio", "busy"))
    for name in ("unpack", "unpack_into"):
        one = total * passes / median[(name, 1)] / 1e6
        many = total * passes * count / median[(name, count)] / 1e6
        busy = median[(name, count, "busy")]
        print("%-12s %14.1f %14.1f %7.2f %6.2f" % (name, one, many, many / one, busy))
    one = total / median[("pack", 1)] / 1e6
    many = total / median[("pack", pack_threads)] / 1e6
    print("pack MB/s: threads=1 %.1f, threads=%d %.1f, ratio %.2f" % (
        one, pack_threads, many, many / one))
    print("all files: open(p).read() %.2f ms, unpack(open(p).read()) %.2f ms, ratio %.3f" % (
        median["open"] / passes * 1e3, median["calls"] / passes * 1e3,
        median["open"] / median["calls"]))


if __name__ == "__main__":
    main(sys.argv[1:])
