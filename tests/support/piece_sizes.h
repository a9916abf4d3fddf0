// Sizes of the pieces that the calls in pieces are given: of input and of output room.
#ifndef TESTS_SUPPORT_PIECE_SIZES_H
#define TESTS_SUPPORT_PIECE_SIZES_H

#include <cstdint>
#include <functional>

// The size of the next piece each time it is called.
using size_source = std::function<int32_t()>;

size_source fixed_sizes(int32_t size);

// Sizes from 0 up to `most`, small ones more often, so that borders fall everywhere.
size_source random_sizes(uint32_t seed, int32_t most);

// Sizes from `least` up to `most`, evenly.
size_source sizes_between(uint32_t seed, int32_t least, int32_t most);

// A piece of `first` bytes, then all the rest.
size_source split_at(int32_t first);

// How a test feeds a call in pieces: the sizes of the input's pieces and of the output rooms.
struct piece_schedule {
  const char* name;
  std::function<size_source()> in;
  std::function<size_source()> room;
};

// More than any test's input or output: everything at once.
constexpr int32_t at_once = 1 << 30;

#endif
