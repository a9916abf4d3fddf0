"""python -m dozu.bench [FILE...]: MB/s of dozu.pack and dozu.unpack beside lzpack and lzunpack.

Each file (default: the corpus in DOZU_CORPUS_DIR, else ../shared/corpus) is packed and
unpacked in this process from memory, and by the programs (DOZU_LZPACK and DOZU_LZUNPACK, else
build/lzpack and build/lzunpack, else those on PATH) from the file to /dev/null, in RUNS
interleaved rounds (default 5). Times are CPU times, user and system, and each is the median
of its rounds. A program's time is taken less its start-up, which is timed on a one-byte input
in the same rounds; what remains is its read of the file, its call of the codec and its write.
The ratio is the module's MB/s over the program's: 1.00 means that the binding costs what the
program's own call of the codec does. A call on one byte, timed over many calls, bounds what
the binding itself adds to each call: argument checks, the result's allocation, the GIL's
release and return. Run it pinned to a core for steadier figures:
    taskset -c 2 python -m dozu.bench
"""

import os
import shutil
import statistics
import sys
import tempfile
import time
from pathlib import Path

import dozu


def find_program(variable, name):
    given = os.environ.get(variable)
    if given:
        return given
    built = Path("build") / name
    if os.access(built, os.X_OK):
        return str(built.resolve())
    found = shutil.which(name)
    if found is None:
        sys.exit("dozu.bench: no %s: set %s to the built program" % (name, variable))
    return found


def corpus_files(arguments):
    if arguments:
        return [Path(a) for a in arguments]
    folder = Path(os.environ.get("DOZU_CORPUS_DIR", "../shared/corpus"))
    if not folder.is_dir():
        sys.exit("dozu.bench: no corpus at %s: set DOZU_CORPUS_DIR or name files" % folder)
    return sorted(p for p in folder.iterdir() if p.is_file() and p.suffix != ".md")


def program_seconds(program, source):
    """The CPU time of one run of the program from source to /dev/null."""
    pid = os.posix_spawn(program, [program, str(source), os.devnull], os.environ)
    _, status, usage = os.wait4(pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("dozu.bench: %s %s failed" % (program, source))
    return usage.ru_utime + usage.ru_stime


def call_seconds(function, argument):
    start = time.process_time()
    function(argument)
    return time.process_time() - start


def seconds_per_small_call(function, argument, calls=20000):
    """The binding's own cost per call, and the codec's on one byte: the most that the
    binding adds to a call on any input."""
    start = time.process_time()
    for _ in range(calls):
        function(argument)
    return (time.process_time() - start) / calls


def megabytes_per_second(size, seconds):
    return size / seconds / 1e6 if seconds > 0 else float("inf")


def main(arguments):
    lzpack = find_program("DOZU_LZPACK", "lzpack")
    lzunpack = find_program("DOZU_LZUNPACK", "lzunpack")
    rounds = int(os.environ.get("RUNS", "5"))
    files = corpus_files(arguments)
    with tempfile.TemporaryDirectory() as work:
        one_byte = Path(work) / "one-byte"
        one_byte.write_bytes(b"a")
        one_byte_container = Path(work) / "one-byte.dz"
        one_byte_container.write_bytes(dozu.pack(b"a"))
        inputs = []
        for path in files:
            data = path.read_bytes()
            container_path = Path(work) / (path.name + ".dz")
            container = dozu.pack(data)
            container_path.write_bytes(container)
            inputs.append((path, data, container, container_path))

        times = {}

        def record(key, seconds):
            times.setdefault(key, []).append(seconds)

        for _ in range(rounds):
            record("lzpack start", program_seconds(lzpack, one_byte))
            record("lzunpack start", program_seconds(lzunpack, one_byte_container))
            record("pack call", seconds_per_small_call(dozu.pack, b"a"))
            record("unpack call", seconds_per_small_call(dozu.unpack, dozu.pack(b"a")))
            for path, data, container, container_path in inputs:
                record((path, "pack"), call_seconds(dozu.pack, data))
                record((path, "lzpack"), program_seconds(lzpack, path))
                record((path, "unpack"), call_seconds(dozu.unpack, container))
                record((path, "lzunpack"), program_seconds(lzunpack, container_path))

    median = {key: statistics.median(values) for key, values in times.items()}
    print("dozu %s, CPU time medians of %d rounds, MB/s of the unpacked size" % (
        dozu.__version__, rounds))
    print("start-up taken off: lzpack %.2f ms, lzunpack %.2f ms" % (
        median["lzpack start"] * 1e3, median["lzunpack start"] * 1e3))
    shares = {}
    for path, data, _, _ in inputs:
        if len(data) >= 100_000:
            for call in ("pack", "unpack"):
                share = median[call + " call"] / median[(path, call)]
                shares[call] = max(shares.get(call, 0), share)
    print("a call on one byte: pack %.2f us, unpack %.2f us" % (
        median["pack call"] * 1e6, median["unpack call"] * 1e6), end="")
    if shares:
        print("; at most %.2f%% of a pack and %.2f%% of an unpack of 100 KB or more" % (
            shares["pack"] * 100, shares["unpack"] * 100), end="")
    print()
    header = "%-16s %10s %10s %10s %6s %10s %10s %6s" % (
        "file", "bytes", "pack", "lzpack", "ratio", "unpack", "lzunpack", "ratio")
    print(header)
    for path, data, _, _ in inputs:
        size = len(data)
        row = [size]
        for ours, theirs, start in (("pack", "lzpack", "lzpack start"),
                                    ("unpack", "lzunpack", "lzunpack start")):
            module = megabytes_per_second(size, median[(path, ours)])
            program_time = max(median[(path, theirs)] - median[start], 1e-9)
            program = megabytes_per_second(size, program_time)
            row += [module, program, module / program]
        print("%-16s %10d %10.1f %10.1f %6.2f %10.1f %10.1f %6.2f" % (path.name[:16], *row))


if __name__ == "__main__":
    main(sys.argv[1:])
