"""dozu.pack writes lzpack's container byte for byte."""

import pytest
from hypothesis import given, settings

import dozu
from inputs import EDGE_INPUTS, any_input, corpus_files

CORPUS = corpus_files()


@pytest.mark.skipif(not CORPUS, reason="no corpus folder (DOZU_CORPUS_DIR)")
@pytest.mark.parametrize("path", CORPUS, ids=[p.name for p in CORPUS])
def test_corpus_file_packs_as_lzpack_packs_it(path, lzpack):
    data = path.read_bytes()
    assert dozu.pack(data) == lzpack(data)


@pytest.mark.parametrize("name", EDGE_INPUTS)
def test_edge_input_packs_as_lzpack_packs_it(name, lzpack):
    data = EDGE_INPUTS[name]
    container = dozu.pack(data)
    assert container == lzpack(data)
    assert dozu.unpack(container) == data


@settings(max_examples=60)
@given(any_input)
def test_generated_input_packs_as_lzpack_packs_it(lzpack, data):
    assert dozu.pack(data) == lzpack(data)
