"""python -m dozu pack|unpack IN OUT ends as lzpack and lzunpack do: the same statuses, the
same messages, and no output where it fails."""

import errno
import io
import os
import resource
import stat
import subprocess
import sys

import pytest

import dozu
import dozu.__main__ as command

DATA = b"abcabcabc" * 100
CONTAINER = dozu.pack(DATA)
CODEC_FAILED = b"Interpreting DOZU file failed. Invalid file?"
NOT_READ = b"Could not allocate memory: "
NOT_WRITTEN = b"Creating file failed: "


def usage(command):
    return b"Syntax: python -m dozu %s <input> <output>\nYou may use \"-\" for stdin/stdout\n" % (
        command.encode()
    )


def run(args, cwd, stdin=b""):
    done = subprocess.run(
        [sys.executable, "-m", "dozu", *args], input=stdin, capture_output=True, cwd=cwd
    )
    return done.returncode, done.stdout, done.stderr


@pytest.fixture
def files(tmp_path):
    (tmp_path / "data").write_bytes(DATA)
    (tmp_path / "data.dz").write_bytes(CONTAINER)
    (tmp_path / "empty").write_bytes(b"")
    (tmp_path / "cut.dz").write_bytes(CONTAINER[:-1])
    (tmp_path / "match-first.dz").write_bytes(CONTAINER[:16] + bytes.fromhex("01 01 00 00"))
    (tmp_path / "short.dz").write_bytes(CONTAINER[:11])
    (tmp_path / "huge.dz").write_bytes(CONTAINER[:8] + bytes([0xFF] * 4) + CONTAINER[12:])
    (tmp_path / "folder").mkdir()
    return tmp_path


# Arguments, standard input, and the status, standard error and output (a file "out", or the
# standard output for "-") that they give; None: no output file is made.
CASES = {
    "pack a file": (["pack", "data", "out"], b"", 0, b"", CONTAINER),
    "pack the standard streams": (["pack", "-", "-"], DATA, 0, b"", CONTAINER),
    "pack an empty file": (["pack", "empty", "out"], b"", 2, NOT_READ + b"Success\n", None),
    "pack an empty standard input": (["pack", "-", "out"], b"", 4, CODEC_FAILED, None),
    "pack a missing file": (
        ["pack", "missing", "out"], b"", 2, NOT_READ + b"No such file or directory\n", None,
    ),
    "pack a folder": (["pack", "folder", "out"], b"", 2, NOT_READ + b"Is a directory\n", None),
    "pack into a missing folder": (
        ["pack", "data", "missing/out"], b"", 3, NOT_WRITTEN + b"No such file or directory\n",
        None,
    ),
    "unpack a file": (["unpack", "data.dz", "out"], b"", 0, b"", DATA),
    "unpack the standard streams": (["unpack", "-", "-"], CONTAINER, 0, b"", DATA),
    "unpack a cut container": (["unpack", "cut.dz", "out"], b"", 4, CODEC_FAILED, None),
    "unpack a match first": (["unpack", "match-first.dz", "out"], b"", 4, CODEC_FAILED, None),
    "unpack under 12 bytes": (["unpack", "short.dz", "out"], b"", 4, CODEC_FAILED, None),
    "unpack an empty standard input": (["unpack", "-", "out"], b"", 4, CODEC_FAILED, None),
    "unpack an empty file": (["unpack", "empty", "out"], b"", 2, NOT_READ + b"Success\n", None),
    "unpack a size beyond 31 bits": (
        ["unpack", "huge.dz", "out"], b"", 2, NOT_READ + b"Cannot allocate memory\n", None,
    ),
    "no arguments": ([], b"", 1, usage("pack|unpack"), None),
    "an unknown command": (["squash", "data", "out"], b"", 1, usage("pack|unpack"), None),
    "pack with one path": (["pack", "data"], b"", 1, usage("pack"), None),
    "unpack with three paths": (["unpack", "a", "b", "c"], b"", 1, usage("unpack"), None),
}


@pytest.mark.parametrize("name", CASES)
def test_command_ends_as_the_program_does(name, files):
    args, stdin, status, stderr, output = CASES[name]
    got_status, got_stdout, got_stderr = run(args, files, stdin)
    assert (got_status, got_stderr) == (status, stderr)
    if args[-1:] == ["-"]:
        assert got_stdout == output
    else:
        assert got_stdout == b""
        out = files / "out"
        assert (out.read_bytes() if out.exists() else None) == output


@pytest.mark.parametrize("command,source,result", [("pack", DATA, CONTAINER), ("unpack", CONTAINER, DATA)])
def test_output_that_is_the_input_replaces_it(command, source, result, tmp_path):
    path = tmp_path / "file"
    path.write_bytes(source)
    os.chmod(path, 0o640)
    link = tmp_path / "link"
    link.symlink_to(path)
    assert run([command, "file", "link"], tmp_path)[0] == 0
    assert path.read_bytes() == result
    assert stat.S_IMODE(path.stat().st_mode) == 0o640
    assert link.is_symlink()
    assert [p.name for p in tmp_path.iterdir() if p.name.startswith(".dozu-")] == []


@pytest.mark.parametrize(
    "argument,stdout",
    [
        ("--help", usage("pack|unpack")),
        ("-h", usage("pack|unpack")),
        ("--version", b"python -m dozu %s\n" % dozu.__version__.encode()),
        ("pack --help", usage("pack")),
        ("unpack -h", usage("unpack")),
        ("pack --version", b"python -m dozu %s\n" % dozu.__version__.encode()),
    ],
    ids=["--help", "-h", "--version", "pack --help", "unpack -h", "pack --version"],
)
def test_help_and_version_go_to_the_standard_output(argument, stdout, tmp_path):
    assert run(argument.split(), tmp_path) == (0, stdout, b"")


@pytest.mark.parametrize(
    "args,refused", [(["pack", "-", "-"], True), (["unpack", "-", "-"], False)], ids=["pack", "unpack"]
)
def test_no_container_is_written_to_a_terminal(args, refused, tmp_path):
    main, terminal = os.openpty()
    stdin = CONTAINER if args[0] == "unpack" else DATA
    with os.fdopen(main, "rb", buffering=0) as screen:
        done = subprocess.run(
            [sys.executable, "-m", "dozu", *args],
            input=stdin, stdout=terminal, stderr=subprocess.PIPE, cwd=tmp_path,
        )
        os.close(terminal)
        shown = b""
        try:
            while chunk := screen.read(65536):
                shown += chunk
        except OSError:  # the terminal reports EIO once its last writer has closed it
            pass
    if refused:
        assert done.returncode == 1
        assert b"not writing a container to a terminal" in done.stderr
        assert shown == b""
    else:
        # Unpacked bytes are for the screen.
        assert (done.returncode, done.stderr) == (0, b"")
        assert shown.replace(b"\r\n", b"\n") == DATA


def test_a_fifo_is_read_to_its_end(tmp_path):
    # A FIFO has no length to seek to; its data is read as a pipe's.
    os.mkfifo(tmp_path / "fifo")
    child = subprocess.Popen(
        [sys.executable, "-m", "dozu", "pack", "fifo", "out"], cwd=tmp_path, stderr=subprocess.PIPE
    )
    with open(tmp_path / "fifo", "wb") as feed:
        feed.write(DATA)
    assert (child.wait(), child.stderr.read()) == (0, b"")
    assert (tmp_path / "out").read_bytes() == CONTAINER


def limit_address_space():
    limit = 1 << 30
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))


@pytest.mark.parametrize("size", [18, 3 << 20])
def test_pipes_pack_and_unpack_under_a_1_gib_address_space(size, tmp_path):
    # Room for 2 GiB reserved up front would fail here however short the input.
    data = (b"abcabcabc" + bytes(range(256))) * (size // 265) + b"x" * (size % 265)
    steps = [("pack", data, dozu.pack(data)), ("unpack", dozu.pack(data), data)]
    for command, stdin, stdout in steps:
        done = subprocess.run(
            [sys.executable, "-m", "dozu", command, "-", "-"],
            input=stdin,
            capture_output=True,
            cwd=tmp_path,
            preexec_fn=limit_address_space,
        )
        assert (done.returncode, done.stderr) == (0, b"")
        assert done.stdout == stdout


class Trickle(io.RawIOBase):
    """A pipe that gives a few bytes at a time."""

    def __init__(self, data):
        self.left = memoryview(data)

    def readable(self):
        return True

    def readinto(self, buffer):
        count = min(len(buffer), 7, len(self.left))
        buffer[:count] = self.left[:count]
        self.left = self.left[count:]
        return count


@pytest.mark.parametrize("length,refused", [(1000, False), (1001, True), (999, False)])
def test_a_pipe_is_read_to_its_end_up_to_the_largest_input(length, refused, monkeypatch):
    monkeypatch.setattr(command, "MAX_INPUT", 1000)
    monkeypatch.setattr(command, "READ_PIECE", 64)
    data = bytes(range(256)) * 4
    stream = io.BufferedReader(Trickle(data[:length]), buffer_size=16)
    if refused:
        with pytest.raises(command.Failure) as failure:
            command.read_to_end(stream)
        assert (failure.value.status, failure.value.code) == (2, errno.EFBIG)
    else:
        assert command.read_to_end(stream) == data[:length]
