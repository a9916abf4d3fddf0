"""dozu.open: a container read or written as if it were the plain file that it holds."""

import builtins
import errno
import io
import operator
import os
import stat

from dozu._dozu import Decoder, Encoder, Error, pack, read_header
from dozu._files import commit, create_beside, discard

# The most bytes that a container can hold: the codec's counts are signed 32-bit.
MAX_SIZE = 2**31 - 1
DOZU_HEADER_SIZE = 16
CONTAINER_MAGIC = (0x4A, 0x44, 0x4C, 0x5A)

# How much of the container a reader takes from its source at a time.
READ_PIECE = 1 << 16

# Decoder.feed's statuses.
WHOLE, NEEDS_INPUT, NEEDS_ROOM, DAMAGED = 0, 1, 2, -1

READ_MODES = ("rb", "r")
WRITE_MODES = ("wb", "w")


class DozuFile(io.BufferedIOBase):
    """A container read or written as the plain bytes that it holds; dozu.open makes one.

    Read ("rb"): the header is read when the file is opened, and the stream is decoded as it
    is read, a piece at a time, so that memory stays a few hundred kilobytes whatever the
    container holds. A damaged or cut stream raises dozu.Error where the reading reaches it.
    Seeking forward decodes and skips; seeking back starts the decoding again from the
    container's start. Only a seekable source can be seeked.

    Write ("wb"): given a path, the container is written under a temporary name beside it and
    renamed over it when the file is closed, so that a failure leaves no half-written file; it
    is packed as the bytes come, in bounded memory, and its header written last. Given a file
    object, the bytes written are collected and packed into one container when the file is
    closed. A with block that ends in an exception writes nothing.
    """

    def __init__(self, file, mode="rb", *, max_size=None, threads=1):
        super().__init__()
        self.mode = "rb" if mode in READ_MODES else "wb"
        self.name = None
        # What the file holds or collects, in plain bytes.
        self._plain = None
        # Where the container goes: a file object, or a temporary file renamed at close.
        self._output = None
        self._temporary = None
        self._owns_output = False
        # Nothing is written for a with block that raised, nor for a file not opened whole.
        self._abandoned = True
        try:
            self._open(file, mode, max_size, threads)
        except BaseException:
            # Closed now, so that the collector has nothing to close and nothing to report.
            self.close()
            raise
        self._abandoned = False

    def _open(self, file, mode, max_size, threads):
        if mode not in READ_MODES + WRITE_MODES:
            raise ValueError(
                "mode %r: a container is read whole ('rb') or written whole ('wb')" % (mode,)
            )
        is_path = isinstance(file, (str, bytes, os.PathLike))
        if not is_path and not hasattr(file, "read" if self.mode == "rb" else "write"):
            raise TypeError("file must be a path or a binary file object, not %s" % type(file))
        self.name = os.fspath(file) if is_path else getattr(file, "name", None)
        if self.mode == "rb":
            self._plain = open_reading(file, is_path, max_size)
            return
        self._threads = operator.index(threads)
        if self._threads < 0:
            raise ValueError("threads must not be negative")
        self._open_output(file, is_path)
        if self._temporary is not None:
            self._plain = PackedStream(self._output, self._threads)
        else:
            self._plain = io.BytesIO()

    def _open_output(self, file, is_path):
        if not is_path:
            self._output = file
            return
        try:
            found = os.stat(file)
        except FileNotFoundError:
            found = None
        if found is not None and not stat.S_ISREG(found.st_mode):
            # A device, a pipe or a folder is written in place, as open does; renaming a file
            # over it would replace it.
            self._output = builtins.open(file, "wb")
            self._owns_output = True
        else:
            self._output, self._temporary, self._real = create_beside(file)

    def readable(self):
        self._plain_file()
        return self.mode == "rb"

    def writable(self):
        self._plain_file()
        return self.mode == "wb"

    def seekable(self):
        plain = self._plain_file()
        return self.mode == "rb" and plain.seekable()

    def read(self, size=-1):
        return self._reading().read(size)

    def read1(self, size=-1):
        return self._reading().read1(size)

    def readinto(self, buffer):
        return self._reading().readinto(buffer)

    def readinto1(self, buffer):
        return self._reading().readinto1(buffer)

    def readline(self, size=-1):
        return self._reading().readline(size)

    def seek(self, offset, whence=io.SEEK_SET):
        return self._reading().seek(offset, whence)

    def tell(self):
        return self._plain_file().tell()

    def write(self, data):
        plain = self._plain_file()
        if self.mode != "wb":
            raise io.UnsupportedOperation("not open for writing")
        with memoryview(data) as view:
            if plain.tell() + view.nbytes > MAX_SIZE:
                raise OverflowError("a container holds at most 2^31 - 1 bytes")
            return plain.write(view)

    def close(self):
        """Reading: frees the decoded bytes. Writing: packs what was written and writes the
        container; it raises what that raises (dozu.Error when nothing was written) and then
        leaves no file, or the old one as it was."""
        if self.closed:
            return
        try:
            if self.mode == "wb":
                self._finish()
        finally:
            if self._plain is not None:
                self._plain.close()
            super().close()

    def __exit__(self, kind, value, traceback):
        if kind is not None:
            self._abandoned = True
        self.close()

    def _finish(self):
        try:
            if not self._abandoned and isinstance(self._plain, PackedStream):
                self._plain.finish()
                temporary, self._temporary = self._temporary, None
                commit(self._output, temporary, self._real, b"")
            elif not self._abandoned:
                with self._plain.getbuffer() as data:
                    container = pack(data, threads=self._threads)
                if self._temporary is None:
                    write_all(self._output, container)
                else:
                    # commit removes the temporary file itself when it fails.
                    temporary, self._temporary = self._temporary, None
                    commit(self._output, temporary, self._real, container)
        finally:
            if self._temporary is not None:
                discard(self._output, self._temporary)
            if self._owns_output:
                self._output.close()

    def _plain_file(self):
        if self.closed:
            raise ValueError("I/O operation on closed file.")
        return self._plain

    def _reading(self):
        plain = self._plain_file()
        if self.mode != "rb":
            raise io.UnsupportedOperation("not open for reading")
        return plain


def write_all(file, data):
    """A raw file object may take fewer bytes than it is given: the rest is written after."""
    with memoryview(data) as view:
        while view:
            written = file.write(view)
            if written is None:
                raise BlockingIOError(errno.EAGAIN, "the file takes no bytes now")
            view = view[written:]


class DecodedStream(io.RawIOBase):
    """The plain bytes of a container, decoded from its source as they are read."""

    def __init__(self, source, owns_source, size):
        super().__init__()
        self._source = source
        self._owns_source = owns_source
        self._size = size
        # Where the stream starts in a seekable source, for a seek back; None for a pipe.
        self._start = source.tell() if source.seekable() else None
        self._restart()
        # A container cut at its header's end holds nothing: refused at once, as ever.
        self._input = memoryview(read_some(source, READ_PIECE))
        if not self._input:
            raise Error("truncated: the stream decodes to 0 of its %d bytes" % size)

    def _restart(self):
        self._decoder = Decoder(self._size)
        self._input = memoryview(b"")
        self._position = 0
        self._past_end = 0
        self._whole = False
        self._failure = None

    def readable(self):
        return True

    def seekable(self):
        return self._start is not None

    def tell(self):
        return self._position + self._past_end

    def readinto(self, buffer):
        with memoryview(buffer) as view, view.cast("B") as out:
            data = self._decode(len(out))
            out[: len(data)] = data
            return len(data)

    def readall(self):
        parts = []
        while data := self._decode(self._size - self._position):
            parts.append(data)
        return b"".join(parts)

    def seek(self, offset, whence=io.SEEK_SET):
        base = {io.SEEK_SET: 0, io.SEEK_CUR: self.tell(), io.SEEK_END: self._size}[whence]
        target = base + offset
        if target < 0:
            raise ValueError("negative seek position %d" % target)
        if target < self.tell():
            self._source.seek(self._start)
            self._restart()
        while self._position < min(target, self._size):
            self._decode(min(target - self._position, READ_PIECE))
        self._past_end = target - self._position
        return target

    def close(self):
        try:
            if self._owns_source and not self.closed:
                self._source.close()
        finally:
            super().close()

    def _decode(self, room):
        """Up to room bytes from the reading position on; none at the end."""
        if self._failure is not None:
            raise Error(self._failure)
        while room > 0 and not self._whole and not self._past_end:
            if not self._input:
                self._input = memoryview(read_some(self._source, READ_PIECE))
                if not self._input:
                    self._fail_if_short()
                    return b""
            status, used, data = self._decoder.feed(self._input, room)
            self._input = self._input[used:]
            self._position += len(data)
            self._whole = status == WHOLE
            if status == DAMAGED:
                self._failure = "damaged: a match reaches back before the start of the output"
                if not data:
                    raise Error(self._failure)
            if data:
                return data
        return b""

    def _fail_if_short(self):
        made = self._decoder.result()
        if made == self._size:
            self._whole = True
            return
        self._failure = "truncated: the stream decodes to %d of its %d bytes" % (made, self._size)
        raise Error(self._failure)


class PackedStream:
    """Bytes packed as they are written, into a seekable file: a header left blank until the
    input's end, then the stream, each byte that comes late put in its place."""

    def __init__(self, output, threads):
        self._output = output
        self._encoder = Encoder(threads=threads)
        self._output.write(bytes(DOZU_HEADER_SIZE))

    def tell(self):
        return self._encoder.progress()[0]

    def write(self, data):
        with memoryview(data) as view, view.cast("B") as left:
            size = len(left)
            while left:
                used = self._feed(left, False)
                left = left[used:]
            return size

    def finish(self):
        while self._feed(b"", True) is not None:
            pass
        size, stream_size = self._encoder.progress()
        if size == 0:
            raise Error("empty input: there is nothing to pack")
        header = bytes(CONTAINER_MAGIC) + (0x1002).to_bytes(4, "little")
        header += size.to_bytes(4, "little") + stream_size.to_bytes(4, "little")
        self._output.seek(0)
        write_all(self._output, header)

    def close(self):
        pass

    def _feed(self, data, last):
        """The input bytes taken; None once the stream is whole."""
        status, used, stream, late = self._encoder.feed(data, last, READ_PIECE)
        if status == -1:
            raise OverflowError("a container holds at most 2^31 - 1 bytes")
        write_all(self._output, stream)
        if late is not None:
            offset, value = late
            self._output.seek(DOZU_HEADER_SIZE + offset)
            write_all(self._output, bytes([value]))
            self._output.seek(0, io.SEEK_END)
        return None if status == WHOLE else used


def read_some(source, size):
    """Up to size bytes, fewer only at the end; a raw source may return part of them."""
    data = source.read(size)
    if data is None:
        raise BlockingIOError(errno.EAGAIN, "the file gives no bytes now")
    return data


def read_exactly(source, size):
    parts = []
    left = size
    while left > 0:
        data = read_some(source, left)
        if not data:
            break
        parts.append(data)
        left -= len(data)
    return b"".join(parts)


def open_reading(file, is_path, max_size):
    """A buffered reader of the container's plain bytes, its header read and checked."""
    if max_size is not None:
        max_size = operator.index(max_size)
        if max_size < 0:
            raise ValueError("max_size must not be negative")
    source = builtins.open(file, "rb") if is_path else file
    try:
        size = read_header(read_exactly(source, DOZU_HEADER_SIZE))[2]
        if max_size is not None and size > max_size:
            raise Error("oversized: it claims %d bytes, more than max_size %d" % (size, max_size))
        return io.BufferedReader(DecodedStream(source, is_path, size), READ_PIECE)
    except BaseException:
        if is_path:
            source.close()
        raise


def open(file, mode="rb", *, max_size=None, threads=1):
    """A container opened as the plain file that it holds: a DozuFile, a binary file object.

    file is a path or a binary file object; mode "rb" (or "r") reads, "wb" (or "w") writes.
    Reading decodes as it goes, in bounded memory, raising dozu.Error for a container that
    claims more than max_size bytes (on open) or is damaged or truncated (where the reading
    reaches it).
    Writing packs on up to threads threads: to a path as the bytes come, under a temporary
    name renamed on close; to a file object what was written, when the file is closed. A file
    object is neither closed nor flushed.
    """
    return DozuFile(file, mode, max_size=max_size, threads=threads)
