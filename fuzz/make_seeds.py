#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets from the codec's worked examples. Run it from any
folder; it replaces seeds/<target>/seed-* and leaves saved crashes alone."""
import pathlib

HERE = pathlib.Path(__file__).resolve().parent


def hexbytes(text):
    return bytes.fromhex(text)


def rising(first, count):
    return bytes(range(first, first + count))


FORTY = rising(0x30, 40)
PIECES = b"abcghimnostudefjklpqrvwx"
A_TO_X = bytes(range(ord("a"), ord("x") + 1))

# Inputs of the encoder's worked examples: the round trip and the oracle start from them.
INPUTS = {
    "single-byte": b"a",
    "aaaa": b"aaaa",
    "abab": b"abab",
    "abcabcabc": b"abcabcabc",
    "nine-different": b"abcdefghi",
    "tie-goes-to-the-nearer": b"abcXabcYabc",
    "period-16": rising(0x41, 16) * 4,
    "period-17": rising(0x41, 17) * 4,
    "run-of-2052": b"a" * 2052,
    "run-of-2054": b"a" * 2054,
    "far-match-at-2064": b"ABC" + bytes(2061) + b"ABC",
    "out-of-reach-at-2065": b"ABC" + bytes(2062) + b"ABC",
    "capping-decides": FORTY + b"\x7a" + FORTY[:35] + b"\x79" + FORTY + b"\x77",
    "eighth-match-as-eighth-token": A_TO_X + PIECES + b"bcdZ",
    "eighth-match-inside-a-group": A_TO_X + b"Q" + PIECES + b"Z",
    "both-forms": bytes(range(ord("a"), ord("u") + 1)) + b"abcd" + b"Z" * 6,
}

# Streams of the decoder's worked examples, each behind the capacity it is tried with.
STREAMS = {
    "abcabcabc": (9, "08 01 61 62 63 02 03"),
    "both-forms": (31, "00 02 61 62 63 64 65 66 67 68 00 69 6A 6B 6C 6D 6E 6F 70 A0 71 72 73 74"
                       " 75 01 04 5A 00 02"),
    "stream-a": (26, "FE FF 61" + " 00 00" * 7 + " 01 00 00 00 62"),
    "stream-b": (33, "FE FF 61" + " 00 00" * 7 + " 80 62 63 64 65 66 67 68 00 00 00 00 7A"),
    "near-length-9-cut": (5, "02 01 61 00 06"),
    "near-length-4098": (4099, "02 01 61 F0 FF"),
    "first-token-a-match": (9, "01 01 00 00"),
    "bad-distance-after-two": (9, "04 01 61 62 02 00"),
    "bad-match-past-the-end": (2, "02 01 61 04 00"),
    "cut-at-a-token": (9, "08 01 61 62 63"),
    "cut-in-a-match": (9, "08 01 61 62 63 02"),
    "flag-byte-alone": (9, "08"),
    "far-match-at-2064": (2067, "00 00" + " 61" * 8 + (" 00" + " 61" * 8) * 257 + " 01 00 E0 FF"),
}


def write(folder, name, data):
    path = HERE / "seeds" / folder
    path.mkdir(parents=True, exist_ok=True)
    (path / ("seed-" + name)).write_bytes(data)


def main():
    for folder in ("decompress", "roundtrip", "encoder_oracle"):
        for old in (HERE / "seeds" / folder).glob("seed-*"):
            old.unlink()
    for name, data in INPUTS.items():
        write("roundtrip", name, data)
        write("encoder_oracle", name, data)
    for name, (capacity, stream) in STREAMS.items():
        write("decompress", name, capacity.to_bytes(2, "little") + hexbytes(stream))


if __name__ == "__main__":
    main()
