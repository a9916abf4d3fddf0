"""The tests' inputs: the corpus, edge cases of the token stream, and the structured data
that hypothesis builds."""

import os
from pathlib import Path

from hypothesis import strategies as st

ROOT = Path(__file__).resolve().parents[2]

LETTERS = bytes(range(0x41, 0x41 + 26))


def corpus_files():
    """The corpus files (DOZU_CORPUS_DIR, default ../shared/corpus beside the repository),
    without its Markdown notes; none where the folder is absent."""
    folder = Path(os.environ.get("DOZU_CORPUS_DIR", ROOT.parent / "shared" / "corpus"))
    if not folder.is_dir():
        return []
    return sorted(p for p in folder.iterdir() if p.is_file() and p.suffix != ".md")


def distinct(count):
    return bytes(range(count))


def matches(count):
    """Twenty-four letters, then count three-letter pieces of them, each after a new byte, so
    that each piece is one match."""
    pieces = b"".join(bytes([0x80 + i]) + LETTERS[3 * i : 3 * i + 3] for i in range(count))
    return LETTERS[:24] + pieces


# Each input with what it puts on an edge of the token stream: the flag bytes' groups of 8, the
# encoder's longest match of 2050 and the two match forms' reaches.
EDGE_INPUTS = {
    "one byte": b"a",
    "two bytes": b"ab",
    "abcabcabc: a match over its own output": b"abcabcabc",
    "seven literals": distinct(7),
    "eight literals fill a token-flag byte": distinct(8),
    "nine literals open a second": distinct(9),
    "sixteen literals": distinct(16),
    "seventeen literals": distinct(17),
    "seven matches": matches(7),
    "eight matches fill a form-flag byte": matches(8),
    "nine matches open a second": matches(9),
    "run of 2050": b"a" * 2050,
    "run of 2051": b"a" * 2051,
    "run of 2052": b"a" * 2052,
    "run of 2053": b"a" * 2053,
    "run of 4101": b"a" * 4101,
    "period 16": distinct(16) * 8,
    "period 17": distinct(17) * 8,
    "far match at 2064": b"ABC" + bytes(2061) + b"ABC",
    "out of reach at 2065": b"ABC" + bytes(2062) + b"ABC",
}


@st.composite
def structured(draw):
    """Pieces drawn from a small alphabet and repeated, some at once and some later, so that
    near and far matches, runs and literals mix."""
    alphabet = draw(st.binary(min_size=1, max_size=4))
    pieces = draw(
        st.lists(
            st.tuples(
                st.lists(st.sampled_from(alphabet), min_size=1, max_size=40).map(bytes),
                st.integers(min_value=1, max_value=60),
            ),
            min_size=1,
            max_size=12,
        )
    )
    data = b"".join(piece * times for piece, times in pieces)
    # Something seen long before comes back, past the near form's reach.
    if draw(st.booleans()):
        data += data[: draw(st.integers(min_value=1, max_value=64))]
    return data


# Any non-empty input: random bytes, or structured ones that compress.
any_input = st.one_of(st.binary(min_size=1, max_size=3000), structured())
