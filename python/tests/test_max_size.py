"""max_size: a container that claims more is refused before its result is allocated."""

import tracemalloc

import pytest

import dozu

# Few bytes that truly decode to 64 MiB: a refusal that allocated first would show it.
CLAIM = 1 << 26
CONTAINER = dozu.pack(bytes(CLAIM))


@pytest.mark.parametrize(
    "max_size,refused",
    [
        (CLAIM - 1, True),
        (0, True),
        (CLAIM, False),
        (CLAIM + 1, False),
        (2**70, False),
        (None, False),
    ],
)
def test_claim_above_max_size_is_refused_before_allocation(max_size, refused):
    tracemalloc.start()
    try:
        if refused:
            with pytest.raises(dozu.Error, match="^oversized: it claims %d bytes" % CLAIM):
                dozu.unpack(CONTAINER, max_size=max_size)
        else:
            assert dozu.unpack(CONTAINER, max_size=max_size).count(0) == CLAIM
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    assert (peak < 1 << 20) == refused


def test_claim_beyond_31_bits_is_refused_as_oversized_whatever_max_size():
    container = CONTAINER[:8] + bytes([0xFF] * 4) + CONTAINER[12:]
    with pytest.raises(dozu.Error, match="^oversized: it claims 4294967295 bytes, more than 2"):
        dozu.unpack(container, max_size=2**40)


@pytest.mark.parametrize(
    "max_size,error", [(-1, ValueError), (1.5, TypeError), ("9", TypeError)]
)
def test_bad_max_size_raises(max_size, error):
    with pytest.raises(error):
        dozu.unpack(CONTAINER, max_size=max_size)


def test_max_size_is_a_keyword():
    with pytest.raises(TypeError):
        dozu.unpack(CONTAINER, CLAIM)
