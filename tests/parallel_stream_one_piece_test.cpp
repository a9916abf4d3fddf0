// The encoder on threads in pieces on inputs of one piece, where it starts no thread (so they
// stay out of the thread sanitizer's run): fixtures split at every byte, fixture and generated
// inputs, no input, and the states and thread counts that it refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dozu/dozu.h"
#include "dozu/encoder/internal_calls.h"
#include "tests/support/fixtures.h"
#include "tests/support/generators.h"
#include "tests/support/piece_sizes.h"
#include "tests/support/piecewise_encoding.h"

namespace {

// Short inputs split in two at every byte, the stream taken whole or a byte at a time.
TEST(parallel_stream, equals_the_whole_call_split_at_every_byte) {
  expect_as_whole_split_at_every_byte(
      [](const bytes& input, const size_source& in, const size_source& room) {
        return encode_on_windows(1, 1, input, in, room);
      });
}

TEST(parallel_stream, equals_the_whole_call_on_fixture_and_generated_inputs) {
  std::vector<named_input> inputs;
  for (const encoder_fixture& f : encoder_fixtures()) inputs.push_back({f.name, f.input});
  for (const generated_input& g : generated_inputs()) inputs.push_back({g.name, g.input});
  for (const named_input& c : inputs)
    expect_as_whole(
        c.input, encode_on_windows(3, 2, c.input, random_sizes(33, 70000), random_sizes(34, 70000)),
        c.name);
}

TEST(parallel_stream, gives_nothing_for_no_input_and_keeps_its_end) {
  state_memory m = memory_of(dozu::parallel_encoder_state_size(2, 1));
  ASSERT_EQ(dozu::start_parallel_encoder(m.words.get(), m.size, 2, 1), 0);
  uint8_t out[8];
  int32_t used = -1;
  int32_t made = -1;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(dozu_parallel_encoder_feed(m.words.get(), nullptr, 0, &used, 1, out, 8, &made),
              DOZU_ENCODER_DONE);
    EXPECT_EQ(used, 0);
    EXPECT_EQ(made, 0);
  }
  const uint8_t more[1] = {1};
  EXPECT_EQ(dozu_parallel_encoder_feed(m.words.get(), more, 1, &used, 1, out, 8, &made),
            DOZU_ENCODER_DONE);
  EXPECT_EQ(used, 0);
}

TEST(parallel_stream, refuses_threads_and_states_it_cannot_use) {
  EXPECT_EQ(dozu_parallel_encoder_state_size(-1), DOZU_BAD_THREADS);
  EXPECT_EQ(dozu_parallel_encoder_state_size(DOZU_PARALLEL_ENCODER_MOST_THREADS + 5),
            dozu_parallel_encoder_state_size(DOZU_PARALLEL_ENCODER_MOST_THREADS));
  const int32_t size = dozu_parallel_encoder_state_size(2);
  ASSERT_GT(size, dozu_parallel_encoder_state_size(1));
  state_memory m = memory_of(size);
  auto* bytes_of_state = reinterpret_cast<uint8_t*>(m.words.get());
  std::memset(bytes_of_state, 0x5A, 64);
  EXPECT_EQ(dozu_parallel_encoder_init(m.words.get(), size, -1), DOZU_BAD_THREADS);
  EXPECT_EQ(dozu_parallel_encoder_init(nullptr, size, 2), DOZU_BAD_WORKSPACE);
  EXPECT_EQ(dozu_parallel_encoder_init(m.words.get(), size - 1, 2), DOZU_BAD_WORKSPACE);
  EXPECT_EQ(dozu_parallel_encoder_init(bytes_of_state + 1, size - 8, 2), DOZU_BAD_WORKSPACE);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(bytes_of_state[i], 0x5A);
}

}  // namespace
