"""Calls of every public name as a typed program makes them: mypy --strict checks this file
against the package's stub (the Python stage runs it); it is never run itself."""

import io

import dozu


def every_call(data: bytes, path: str) -> int:
    container: bytes = dozu.pack(data, threads=0)
    stream: bytes = dozu.compress(bytearray(data), threads=2)
    header: dozu.Header = dozu.read_header(memoryview(container))
    plain: bytes = dozu.unpack(container, max_size=header.unpacked_size)
    plain = dozu.decompress(stream, len(plain))
    buffer = bytearray(header.unpacked_size)
    count: int = dozu.unpack_into(container, buffer)
    count += dozu.decompress_into(stream, memoryview(buffer)[:count])
    with dozu.open(path, "wb", threads=1) as written:
        written.write(plain)
    reader: dozu.DozuFile = dozu.open(io.BytesIO(container), max_size=None)
    with reader:
        reader.seek(0, io.SEEK_END)
        count += reader.readinto(buffer) + len(reader.read(3)) + reader.tell()
    try:
        dozu.unpack(container[:-1])
    except dozu.Error as e:
        count += len(str(e))
    return count + len(dozu.__version__)
