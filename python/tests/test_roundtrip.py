"""Whatever is packed unpacks to itself, and the header says what was packed."""

import pytest
from hypothesis import given
from hypothesis import strategies as st

import dozu
from inputs import EDGE_INPUTS, any_input

HEADER_SIZE = 16


@given(any_input)
def test_unpack_gives_back_what_pack_took(data):
    assert dozu.unpack(dozu.pack(data)) == data


@given(any_input)
def test_decompress_gives_back_what_compress_took(data):
    stream = dozu.compress(data)
    assert dozu.decompress(stream, len(data)) == data


@given(any_input)
def test_container_is_header_and_stream(data):
    container = dozu.pack(data)
    stream = dozu.compress(data)
    assert container[HEADER_SIZE:] == stream
    assert dozu.read_header(container) == dozu.Header(
        magic=bytes([0x4A, 0x44, 0x4C, 0x5A]),
        fixed_word=0x1002,
        unpacked_size=len(data),
        packed_size=len(stream),
    )


@given(any_input, st.data())
def test_every_cut_container_raises(data, draw):
    # A stream ends with its last token, so any shorter container decodes to fewer bytes.
    container = dozu.pack(data)
    cut = draw.draw(st.integers(min_value=0, max_value=len(container) - 1), label="cut")
    with pytest.raises(dozu.Error):
        dozu.unpack(container[:cut])


@pytest.mark.parametrize(
    "name", ["abcabcabc: a match over its own output", "run of 4101", "nine matches open a second"]
)
def test_each_cut_of_a_small_container_raises(name):
    container = dozu.pack(EDGE_INPUTS[name])
    for cut in range(len(container)):
        with pytest.raises(dozu.Error):
            dozu.unpack(container[:cut])
