// Hand-made token streams that lead a decoder through every kind of token and group, and
// inputs in which the encoder finds matches of every kind.
#ifndef TESTS_SUPPORT_DECODER_STREAMS_H
#define TESTS_SUPPORT_DECODER_STREAMS_H

#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/stream_writer.h"

int32_t decoded_size(const stream_writer& w);

// count random literals from the seed, or count zero literals.
void literals(stream_writer* w, int count, uint32_t seed);
void zero_literals(stream_writer* w, int count);

// A stream named by what it leads a decoder through, long enough to run any fast loop; the last
// two reach back beyond the output deep in the stream.
struct stream_case {
  const char* name;
  std::function<void(stream_writer*)> build;
};

std::vector<stream_case> stream_cases();

void PrintTo(const stream_case& c, std::ostream* os);

// Noise (matches in either form, mostly reaching too far back sooner or later), or a valid stream
// with bytes flipped and cut short at a random point.
bytes damaged_stream(std::mt19937* rng, bool noise);

// Inputs the encoder finds matches of all kinds in: runs, repeats near and far, text-like noise.
bytes random_input(std::mt19937* rng, int size);

#endif
