// Every example input, token stream and container that the tests, the fuzz seeds and the CI
// stages start from, each with what it must give. Named by what they hold.
#ifndef TESTS_SUPPORT_FIXTURES_H
#define TESTS_SUPPORT_FIXTURES_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/bytes.h"

// An input and the exact stream that the encoder writes for it.
struct encoder_fixture {
  std::string name;
  bytes input;
  bytes stream;
};

// A stream decoded with a capacity: the decoder's result, and the first bytes of the output
// (result many, or what a failing match left behind).
struct decoder_fixture {
  std::string name;
  bytes stream;
  int32_t cap;
  int32_t result;
  bytes output;
};

// A container given to lzunpack: its exit status and what it writes.
struct container_fixture {
  std::string name;
  bytes container;
  int status;
  bytes output;
  bool output_block_may_fail;  // the output block is one that may not be had: status 2 then
};

// Shown by name where a test takes a fixture as its parameter.
inline void PrintTo(const encoder_fixture& f, std::ostream* os) {
  *os << f.name;
}
inline void PrintTo(const decoder_fixture& f, std::ostream* os) {
  *os << f.name;
}

const std::vector<encoder_fixture>& encoder_fixtures();
const std::vector<decoder_fixture>& decoder_fixtures();
const std::vector<container_fixture>& container_fixtures();

// The fixture of that name; aborts when there is none.
const decoder_fixture& decoder_fixture_named(const std::string& name);
const container_fixture& container_fixture_named(const std::string& name);

// A decoder fixture that decodes whole (its result is its capacity) as a container.
bytes container_of_fixture(const decoder_fixture& f);

#endif
