"""dozu.open: a container read or written as if it were the plain file that it holds."""

import builtins
import errno
import io
import operator
import os
import stat

from dozu._dozu import pack, unpack
from dozu._files import commit, create_beside, discard

# The most bytes that a container can hold: the codec's counts are signed 32-bit.
MAX_SIZE = 2**31 - 1

READ_MODES = ("rb", "r")
WRITE_MODES = ("wb", "w")


class DozuFile(io.BufferedIOBase):
    """A container read or written as the plain bytes that it holds; dozu.open makes one.

    Read ("rb"): the container is decoded whole when it is opened, and its bytes are then read
    and seeked as those of a file in memory. Write ("wb"): the bytes written are collected and
    packed into one container when the file is closed; given a path, the container is written
    under a temporary name beside it and renamed over it, so that a failure leaves no
    half-written file. A with block that ends in an exception writes nothing.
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
            self._plain = io.BytesIO(unpack(read_container(file, is_path), max_size=max_size))
            return
        self._threads = operator.index(threads)
        if self._threads < 0:
            raise ValueError("threads must not be negative")
        self._open_output(file, is_path)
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
        self._plain_file()
        return self.mode == "rb"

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
            if not self._abandoned:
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


def read_container(file, is_path):
    if is_path:
        with builtins.open(file, "rb") as opened:
            return opened.read()
    return file.read()


def open(file, mode="rb", *, max_size=None, threads=1):
    """A container opened as the plain file that it holds: a DozuFile, a binary file object.

    file is a path or a binary file object; mode "rb" (or "r") reads, "wb" (or "w") writes.
    Reading decodes the whole container at once, raising dozu.Error for one that is damaged,
    truncated or claims more than max_size bytes (refused before anything is allocated).
    Writing packs what was written when the file is closed, on up to threads threads; a path
    is written under a temporary name and renamed. A file object is neither closed nor
    flushed.
    """
    return DozuFile(file, mode, max_size=max_size, threads=threads)
