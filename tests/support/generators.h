// Seeded generators: random bytes, copies that agree on an exact length, valid random token
// streams, and the table of generated inputs that every search path must encode as the
// reference encoder does.
#ifndef TESTS_SUPPORT_GENERATORS_H
#define TESTS_SUPPORT_GENERATORS_H

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/bytes.h"
#include "tests/support/stream_writer.h"

// n bytes, each drawn evenly from the values 0 to alphabet - 1.
bytes random_bytes(size_t n, int alphabet, std::mt19937* rng);
bytes random_bytes(size_t n, int alphabet, uint32_t seed);

// n bytes that repeat a random unit of `period` bytes.
bytes periodic(int period, size_t n, uint32_t seed);

// Appends length bytes copied from distance back (at most from the start), one at a time, so a
// short distance repeats.
void append_copy(bytes* out, size_t distance, size_t length);
// A copy that agrees with its source on exactly length bytes: the next byte differs.
void append_exact_copy(bytes* out, size_t distance, size_t length);

// Past the first 2064 bytes, a literal (pos) and then a copy that starts one byte later.
bytes literal_then_copy(size_t distance, size_t length, uint32_t seed);

// Tokens of every kind, valid against the output so far; near lengths reach the format's 4098.
stream_writer random_valid_stream(std::mt19937* rng, int tokens);

// Rows of a table: fields that each start with one of a few prefixes of `shared` bytes, then a
// few fresh letters, so that every window holds many candidates that agree on a prefix and then
// differ, as in a spreadsheet or a log.
bytes table_rows(size_t shared, size_t n, uint32_t seed);

struct generated_input {
  std::string name;
  bytes input;
};

inline void PrintTo(const generated_input& g, std::ostream* os) {
  *os << g.name;
}

// Inputs at the edges of the window and of the length caps, ties of capped lengths, runs,
// periods and random text: each family once, for every search path.
std::vector<generated_input> generated_inputs();

#endif
