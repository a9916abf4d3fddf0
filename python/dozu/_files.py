"""A file replaced whole: written under a temporary name beside it and renamed over it, so that
a failure on the way leaves the old file, or none, and never a half-written one."""

import os
import secrets

TEMPORARY_PREFIX = ".dozu-"


def create_beside(path):
    """A new temporary file in the folder of path's real file (through any symbolic link), as
    (binary file object, temporary path, real path). It has the real file's permission bits,
    owner and group where the process may set them, or for a new file what open would give."""
    real = os.path.realpath(path)
    try:
        original = os.stat(real)
    except FileNotFoundError:
        original = None
    flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_CLOEXEC", 0)
    while True:
        temporary = os.path.join(os.path.dirname(real), TEMPORARY_PREFIX + secrets.token_hex(8))
        try:
            # 0o666 less the umask, as open gives a new file.
            file = os.fdopen(os.open(temporary, flags, 0o666), "wb")
            break
        except FileExistsError:
            continue
    if original is not None:
        try:
            try:
                os.fchown(file.fileno(), original.st_uid, original.st_gid)
            except OSError:
                pass  # only a process that may set the owner and group keeps them
            os.fchmod(file.fileno(), original.st_mode & 0o7777)
        except BaseException:
            discard(file, temporary)
            raise
    return file, temporary, real


def commit(file, temporary, real, data):
    """Writes data to the temporary file and renames it over the real one; on any failure the
    temporary file is removed and the real one left as it was."""
    try:
        file.write(data)
        file.close()
        os.replace(temporary, real)
    except BaseException:
        discard(file, temporary)
        raise


def discard(file, temporary):
    """Closes and removes a temporary file whose bytes are not wanted."""
    try:
        file.close()
    except OSError:
        pass  # what it held is thrown away
    try:
        os.unlink(temporary)
    except FileNotFoundError:
        pass
