"""python -m dozu pack|unpack INPUT OUTPUT: lzpack and lzunpack, with their statuses and messages.

Either path may be "-" for the standard input or output. --help prints the usage, --version the
module's version, both on the standard output with status 0, also after the command. The output
is created only once the conversion has succeeded; an output that is the input's own file is
replaced whole. As dozu does, pack writes no container to a terminal.
"""

import errno
import os
import sys

import dozu
from dozu._files import commit, create_beside

STATUS_OK = 0
STATUS_USAGE = 1
STATUS_INPUT_OR_MEMORY_FAILED = 2
STATUS_OUTPUT_FAILED = 3
STATUS_CODEC_FAILED = 4

# The largest input that the codec's signed 32-bit counts can describe.
MAX_INPUT = 2**31 - 1
# lzunpack needs the whole unpacked_size field, bytes 8 to 11, before anything else.
SIZE_FIELD_END = 12
COMMANDS = ("pack", "unpack")
READ_PIECE = 1 << 20


class Failure(Exception):
    """Ends a run with a status; code is the errno whose text the message carries."""

    def __init__(self, status, code=0):
        super().__init__(status, code)
        self.status = status
        self.code = code


def write_stderr(text):
    sys.stderr.flush()
    sys.stderr.buffer.write(text.encode())
    sys.stderr.buffer.flush()


def usage_text(program):
    return 'Syntax: %s <input> <output>\nYou may use "-" for stdin/stdout\n' % program


def report_usage(program):
    write_stderr(usage_text(program))
    return STATUS_USAGE


def report_failure(failure):
    if failure.status == STATUS_INPUT_OR_MEMORY_FAILED:
        write_stderr("Could not allocate memory: %s\n" % os.strerror(failure.code))
    elif failure.status == STATUS_OUTPUT_FAILED:
        write_stderr("Creating file failed: %s\n" % os.strerror(failure.code))
    elif failure.status == STATUS_CODEC_FAILED:
        write_stderr("Interpreting DOZU file failed. Invalid file?")
    return failure.status


def read_to_end(stream):
    """All that a stream gives, in pieces: reserving room for the largest input up front would
    fail under an address-space limit well above what the input needs."""
    data = bytearray()
    while True:
        piece = stream.read(min(READ_PIECE, MAX_INPUT + 1 - len(data)))
        if not piece:
            return data
        data += piece
        if len(data) > MAX_INPUT:
            raise Failure(STATUS_INPUT_OR_MEMORY_FAILED, errno.EFBIG)


def read_input(argument):
    """The whole input; a file that cannot be seeked is read to its end, as the standard input."""
    try:
        if argument == "-":
            return read_to_end(sys.stdin.buffer)
        with open(argument, "rb") as file:
            if not file.seekable():
                return read_to_end(file)
            length = file.seek(0, os.SEEK_END)
            file.seek(0)
            if length > MAX_INPUT:
                raise Failure(STATUS_INPUT_OR_MEMORY_FAILED, errno.EFBIG)
            data = file.read(length)
            # An empty file, or one that delivers less than its length, is not read whole; as in
            # the programs, no error code stands behind it.
            if length == 0 or len(data) != length:
                raise Failure(STATUS_INPUT_OR_MEMORY_FAILED, 0)
            return data
    except OSError as e:
        raise Failure(STATUS_INPUT_OR_MEMORY_FAILED, e.errno or 0) from e
    except MemoryError as e:
        raise Failure(STATUS_INPUT_OR_MEMORY_FAILED, errno.ENOMEM) from e


def names_same_file(input_argument, output):
    try:
        output_stat = os.stat(output)
        input_stat = os.fstat(0) if input_argument == "-" else os.stat(input_argument)
    except OSError:
        return False
    return (output_stat.st_dev, output_stat.st_ino) == (input_stat.st_dev, input_stat.st_ino)


def replace_file(path, data):
    """Replaces the real file behind path with data whole; it stays as it was on any failure."""
    file, temporary, real = create_beside(path)
    commit(file, temporary, real, data)


def write_output(input_argument, output, data):
    try:
        if output == "-":
            sys.stdout.buffer.write(data)
            sys.stdout.buffer.flush()
        elif names_same_file(input_argument, output):
            replace_file(output, data)
        else:
            with open(output, "wb") as file:
                file.write(data)
    except OSError as e:
        raise Failure(STATUS_OUTPUT_FAILED, e.errno or 0) from e


def pack(data):
    try:
        return dozu.pack(data)
    except dozu.Error as e:  # an empty input: nothing to convert
        raise Failure(STATUS_CODEC_FAILED) from e
    except MemoryError as e:
        raise Failure(STATUS_INPUT_OR_MEMORY_FAILED, errno.ENOMEM) from e
    except OverflowError as e:  # the container would pass 2^31 - 1 bytes
        raise Failure(STATUS_OUTPUT_FAILED, errno.EFBIG) from e


def unpack(data):
    if len(data) < SIZE_FIELD_END:
        raise Failure(STATUS_CODEC_FAILED)
    # A size beyond 31 bits is refused as one that cannot be allocated, as lzunpack does.
    if int.from_bytes(data[SIZE_FIELD_END - 4 : SIZE_FIELD_END], "little") > MAX_INPUT:
        raise Failure(STATUS_INPUT_OR_MEMORY_FAILED, errno.ENOMEM)
    try:
        return dozu.unpack(data)
    except dozu.Error as e:
        raise Failure(STATUS_CODEC_FAILED) from e
    except MemoryError as e:
        raise Failure(STATUS_INPUT_OR_MEMORY_FAILED, errno.ENOMEM) from e


def writes_to_terminal(command, target):
    """A container is bytes for a program, never text for a screen."""
    if command != "pack" or target != "-":
        return False
    try:
        return os.isatty(sys.stdout.fileno())
    except (AttributeError, OSError, ValueError):
        return False  # a replaced standard output without a descriptor is no terminal


def main(argv=None):
    arguments = sys.argv[1:] if argv is None else argv
    command = arguments[0] if arguments and arguments[0] in COMMANDS else "pack|unpack"
    options = arguments[1:] if command in COMMANDS else arguments
    if options in (["--help"], ["-h"]):
        sys.stdout.write(usage_text("python -m dozu " + command))
        return STATUS_OK
    if options == ["--version"]:
        sys.stdout.write("python -m dozu %s\n" % dozu.__version__)
        return STATUS_OK
    if len(arguments) != 3 or command not in COMMANDS:
        return report_usage("python -m dozu " + command)
    _, source, target = arguments
    if writes_to_terminal(command, target):
        write_stderr(
            "python -m dozu: not writing a container to a terminal: redirect the standard "
            "output, or name a file\n"
        )
        return STATUS_USAGE
    try:
        data = read_input(source)
        result = pack(data) if command == "pack" else unpack(data)
        del data
        write_output(source, target, result)
    except Failure as failure:
        return report_failure(failure)
    return STATUS_OK


if __name__ == "__main__":
    sys.exit(main())
