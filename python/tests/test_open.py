"""dozu.open reads and writes a container as the plain file that it holds, and a write that
fails leaves no file behind, nor a temporary one."""

import io
import os
import random
import stat
import subprocess
import sys

import pytest

import dozu
from inputs import EDGE_INPUTS, corpus_files

CORPUS = corpus_files()
INPUTS = {**EDGE_INPUTS, **{p.name: p for p in CORPUS}}
TEXT = b"".join(b"line %d: %s\n" % (i, b"abc" * (i % 7)) for i in range(300))
CONTAINER = dozu.pack(TEXT)


def data_of(name):
    found = INPUTS[name]
    return found.read_bytes() if isinstance(found, os.PathLike) else found


def leftovers(folder):
    return sorted(p.name for p in folder.iterdir() if p.name.startswith(".dozu-"))


@pytest.mark.parametrize("name", INPUTS)
def test_path_round_trip_writes_what_pack_writes(name, tmp_path):
    data = data_of(name)
    path = tmp_path / "file.dz"
    with dozu.open(path, "wb") as file:
        assert file.write(data) == len(data)
    assert path.read_bytes() == dozu.pack(data)
    with dozu.open(path) as file:
        assert file.read() == data
    assert leftovers(tmp_path) == []


@pytest.mark.parametrize("name", ["nine matches open a second", "run of 4101", "period 17"])
def test_file_object_round_trip_in_small_pieces(name):
    data = data_of(name)
    target = io.BytesIO()
    with dozu.open(target, "w") as file:
        for start in range(0, len(data), 5):
            file.write(memoryview(data)[start : start + 5])
        assert file.tell() == len(data)
    # The caller's file object stays open, and holds the container alone.
    assert target.getvalue() == dozu.pack(data)
    target.seek(0)
    pieces = []
    with dozu.open(target, "r") as file:
        while piece := file.read(3):
            pieces.append(piece)
    assert b"".join(pieces) == data


class Sip(io.RawIOBase):
    """A raw file that takes at most 7 bytes per write, as a pipe may."""

    def __init__(self):
        self.taken = bytearray()

    def writable(self):
        return True

    def write(self, data):
        self.taken += bytes(data[:7])
        return min(len(data), 7)


def test_raw_file_object_that_takes_part_of_a_write_gets_all_of_it():
    raw = Sip()
    with dozu.open(raw, "wb") as file:
        file.write(TEXT)
    assert raw.taken == CONTAINER


def test_reading_seeks_and_reads_into_buffers_as_a_file_does():
    with dozu.open(io.BytesIO(CONTAINER)) as file, io.BytesIO(TEXT) as plain:
        assert file.readable() and file.seekable() and not file.writable()
        steps = [
            lambda f: f.read(10),
            lambda f: f.seek(-25, io.SEEK_END),
            lambda f: f.read(),
            lambda f: f.read(),
            lambda f: f.seek(7),
            lambda f: f.seek(100, io.SEEK_CUR),
            lambda f: f.tell(),
            lambda f: (f.readinto(buffer := bytearray(9)), bytes(buffer)),
            lambda f: (f.readinto1(buffer := bytearray(4)), bytes(buffer)),
            lambda f: f.read1(6),
            lambda f: f.readline(),
            lambda f: f.readline(4),
            lambda f: f.readlines()[:3],
            lambda f: f.seek(len(TEXT) + 50),
            lambda f: f.read(5),
        ]
        for step in steps:
            assert step(file) == step(plain)
        file.seek(0)
        assert list(file) == TEXT.splitlines(keepends=True)


def test_closed_and_wrong_way_calls_raise_as_a_file_does(tmp_path):
    reader = dozu.open(io.BytesIO(CONTAINER))
    with pytest.raises(io.UnsupportedOperation):
        reader.write(b"x")
    reader.close()
    writer = dozu.open(io.BytesIO(), "wb")
    for call in (writer.read, writer.readline, lambda: writer.seek(0)):
        with pytest.raises(io.UnsupportedOperation):
            call()
    writer.write(b"x")
    writer.close()
    for file in (reader, writer):
        assert file.closed
        with pytest.raises(ValueError, match="closed file"):
            file.read()
        file.close()  # a second close does nothing


@pytest.mark.parametrize("mode", ["ab", "r+b", "w+b", "xb", "rt", "wt", "", "rb "])
def test_modes_other_than_whole_read_or_write_raise(mode, tmp_path):
    with pytest.raises(ValueError, match="mode"):
        dozu.open(tmp_path / "file.dz", mode)
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("file", [None, 7, ["file.dz"]])
def test_neither_path_nor_file_object_raises_type_error(file):
    with pytest.raises(TypeError):
        dozu.open(file)


@pytest.mark.parametrize("cut", [0, 9, 16])
def test_container_cut_before_its_stream_is_refused_on_open(cut, tmp_path):
    path = tmp_path / "cut.dz"
    path.write_bytes(CONTAINER[:cut])
    for file in (path, io.BytesIO(CONTAINER[:cut])):
        with pytest.raises(dozu.Error, match="^truncated"):
            dozu.open(file)


# The stream is decoded as it is read, so a cut or damage in it shows where the reading reaches
# it, after the bytes before it, and again at every later read. Random bytes pack to literals
# alone, about as long as they are.
RANDOM = random.Random(5).randbytes(100_000)
RANDOM_CONTAINER = dozu.pack(RANDOM)
DAMAGED_STREAMS = {
    "cut in its last token": (CONTAINER[:-1], TEXT[:-100], "^truncated"),
    "cut after its first piece": (
        RANDOM_CONTAINER[: 16 + (1 << 16) + 5],
        RANDOM[:50_000],
        "^truncated",
    ),
    "a match reaching before the output": (
        CONTAINER[:16] + bytes([0x01, 0x01, 0x00, 0x00]) + CONTAINER[20:],
        b"",
        "^damaged",
    ),
}


@pytest.mark.parametrize("name", DAMAGED_STREAMS)
def test_damaged_stream_raises_where_reading_reaches_it(name):
    container, good, message = DAMAGED_STREAMS[name]
    with dozu.open(io.BytesIO(container)) as file:
        assert file.read(len(good)) == good
        for _ in range(2):
            with pytest.raises(dozu.Error, match=message):
                file.read()


def fail(*args):
    raise OSError(28, "No space left on device")


def raise_in_block(file, monkeypatch):
    raise KeyError("the caller's own failure")


def break_write(file, monkeypatch):
    monkeypatch.setattr(file._output, "write", fail)


def break_rename(file, monkeypatch):
    monkeypatch.setattr(os, "replace", fail)


# How a write fails: what is written, what then goes wrong, and what close raises.
FAILED_WRITES = {
    "nothing written": (b"", lambda file, monkeypatch: None, dozu.Error),
    "with block raises": (b"half of it", raise_in_block, KeyError),
    "disk full": (TEXT, break_write, OSError),
    "rename fails": (TEXT, break_rename, OSError),
}


@pytest.mark.parametrize("old", [None, b"the old file"], ids=["new file", "over an old file"])
@pytest.mark.parametrize("name", FAILED_WRITES)
def test_failed_close_leaves_no_file_and_no_temporary(name, old, tmp_path, monkeypatch):
    data, then, error = FAILED_WRITES[name]
    path = tmp_path / "file.dz"
    if old is not None:
        path.write_bytes(old)
    with pytest.raises(error):
        with dozu.open(path, "wb") as file:
            file.write(data)
            then(file, monkeypatch)
    assert (path.read_bytes() if path.exists() else None) == old
    assert leftovers(tmp_path) == []


def test_open_in_a_missing_folder_raises_at_once(tmp_path):
    with pytest.raises(FileNotFoundError):
        dozu.open(tmp_path / "missing" / "file.dz", "wb")


def test_replaced_file_keeps_its_mode_and_its_link(tmp_path):
    path = tmp_path / "file.dz"
    path.write_bytes(b"old")
    os.chmod(path, 0o640)
    link = tmp_path / "link.dz"
    link.symlink_to(path)
    with dozu.open(link, "wb") as file:
        file.write(TEXT)
    assert link.is_symlink()
    assert path.read_bytes() == CONTAINER
    assert stat.S_IMODE(path.stat().st_mode) == 0o640


def test_new_file_has_the_mode_that_open_gives(tmp_path):
    with dozu.open(tmp_path / "file.dz", "wb") as file:
        file.write(TEXT)
    with open(tmp_path / "plain", "wb"):
        pass
    modes = [stat.S_IMODE((tmp_path / n).stat().st_mode) for n in ("file.dz", "plain")]
    assert modes[0] == modes[1]


def test_pipe_is_written_in_place(tmp_path):
    # Renaming a file over a pipe or a device would replace it instead of writing to it.
    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    # The reading end, open without waiting for a writer; the container fits the pipe's buffer.
    reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
    try:
        with dozu.open(fifo, "wb") as file:
            file.write(TEXT)
        got = os.read(reader, 2 * len(CONTAINER))
    finally:
        os.close(reader)
    assert got == CONTAINER
    assert stat.S_ISFIFO(fifo.stat().st_mode)


@pytest.mark.parametrize("threads", [0, 2])
def test_threads_give_the_same_container(threads):
    target = io.BytesIO()
    with dozu.open(target, "wb", threads=threads) as file:
        file.write(TEXT)
    assert target.getvalue() == CONTAINER


@pytest.mark.parametrize("threads", [0, 2, 3])
def test_threads_pack_a_path_as_it_comes_into_the_same_container(threads, tmp_path):
    # Longer than the windows that the threads parse at a time, written in uneven pieces, with
    # runs and repeats across the windows' borders.
    rng = random.Random(threads)
    data = b"".join(
        rng.randbytes(rng.randrange(1, 30000)) + TEXT[: rng.randrange(len(TEXT))] + bytes(5000)
        for _ in range(400)
    )
    path = tmp_path / "file.dz"
    with dozu.open(path, "wb", threads=threads) as file:
        at = 0
        while at < len(data):
            step = rng.randrange(1, 300000)
            file.write(data[at : at + step])
            at += step
    assert path.read_bytes() == dozu.pack(data)


def test_negative_threads_raise_on_open(tmp_path):
    with pytest.raises(ValueError, match="threads"):
        dozu.open(tmp_path / "file.dz", "wb", threads=-1)
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize(
    "max_size,refused", [(len(TEXT) - 1, True), (len(TEXT), False), (None, False)]
)
def test_max_size_refuses_a_larger_claim_on_open(max_size, refused):
    if refused:
        with pytest.raises(dozu.Error, match="^oversized"):
            dozu.open(io.BytesIO(CONTAINER), max_size=max_size)
    else:
        assert dozu.open(io.BytesIO(CONTAINER), max_size=max_size).read() == TEXT


# Opens that fail, each as a call of a folder.
FAILED_OPENS = {
    "mode": "dozu.open(folder / 'file.dz', 'ab')",
    "neither path nor file": "dozu.open(7, 'wb')",
    "missing folder": "dozu.open(folder / 'missing' / 'file.dz', 'wb')",
    "negative threads": "dozu.open(folder / 'file.dz', 'wb', threads=-1)",
    "cut container": "dozu.open(io.BytesIO(dozu.pack(b'abc')[:16]))",
    "missing file": "dozu.open(folder / 'missing.dz')",
    "no memory for the encoder once the temporary file is there": (
        "dozu._open.PackedStream = NoMemory; dozu.open(folder / 'file.dz', 'wb')"
    ),
    "no memory for the encoder on threads once the temporary file is there": (
        "dozu._open.PackedStream = NoMemory; dozu.open(folder / 'file.dz', 'wb', threads=2)"
    ),
}

# Runs a failing open in development mode, where what the collector's close of a half-made
# file object raises is reported instead of dropped.
FAILED_OPEN_PROGRAM = """
import errno, gc, io, sys
from pathlib import Path
import dozu
sys.unraisablehook = lambda u: print(repr(u.exc_value))
folder = Path(sys.argv[1])
def NoMemory(*args):
    raise OSError(errno.ENOMEM, "no memory")
try:
    %s
except (ValueError, TypeError, OSError):
    # While the exception still holds the half-made file, which the collector would close.
    left = sorted(p.name for p in folder.iterdir())
    if left:
        print("left before the collector", left)
else:
    print("the open succeeded")
gc.collect()
"""


@pytest.mark.parametrize("name", FAILED_OPENS)
def test_failed_open_leaves_nothing_for_the_collector(name, tmp_path):
    program = FAILED_OPEN_PROGRAM % FAILED_OPENS[name]
    done = subprocess.run(
        [sys.executable, "-X", "dev", "-c", program, str(tmp_path)], capture_output=True
    )
    assert (done.returncode, done.stdout, done.stderr) == (0, b"", b"")
    assert list(tmp_path.iterdir()) == []


class Pipe(io.RawIOBase):
    """A source that can only be read onward, a few bytes at a time."""

    def __init__(self, data):
        self._data = memoryview(data)

    def readable(self):
        return True

    def readinto(self, buffer):
        n = min(len(buffer), len(self._data), 1000)
        buffer[:n] = self._data[:n]
        self._data = self._data[n:]
        return n


def test_reading_a_pipe_goes_onward_only():
    with dozu.open(Pipe(CONTAINER)) as file:
        assert not file.seekable()
        assert file.read(10) == TEXT[:10]
        for target in (0, 500):
            with pytest.raises(io.UnsupportedOperation):
                file.seek(target)
        assert file.read() == TEXT[10:]


# A short run of its own byte after every kilobyte of random bytes: near matches in every form
# group, so that the groups open across the borders of what is written out have form-flag
# bytes that come late; pieces of every size put their borders everywhere.
LATE_FORM_FLAGS = b"".join(
    random.Random(i).randbytes(1000) + bytes([i % 256]) * 6 for i in range(300)
)


@pytest.mark.parametrize("piece", [1, 7, 1000, 70_000])
def test_path_written_in_pieces_is_what_pack_writes(piece, tmp_path):
    data = LATE_FORM_FLAGS if piece > 1 else TEXT
    path = tmp_path / "file.dz"
    with dozu.open(path, "wb") as file:
        for at in range(0, len(data), piece):
            file.write(data[at : at + piece])
        assert file.tell() == len(data)
    assert path.read_bytes() == dozu.pack(data)
    assert leftovers(tmp_path) == []
