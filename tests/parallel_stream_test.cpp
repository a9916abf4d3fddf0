// The encoder in pieces on threads against the whole-input call: byte for byte the same stream,
// its late bytes put in place, at 1 to 4 threads, with windows of one piece to many, whatever the
// sizes of the input's pieces and of the output room, and with runs, long matches and far copies
// across the windows' borders.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dozu/dozu.h"
#include "dozu/encoder/internal_calls.h"
#include "tests/support/fixtures.h"
#include "tests/support/generators.h"
#include "tests/support/piece_sizes.h"
#include "tests/support/piecewise_encoding.h"
#include "tests/support/test_support.h"

namespace {

// A state's memory, aligned as the calls ask.
struct state_memory {
  std::unique_ptr<uint64_t[]> words;
  int32_t size;
};

state_memory memory_of(int32_t size) {
  return {std::make_unique<uint64_t[]>(static_cast<size_t>(size) / 8 + 1), size};
}

// Windows of window_pieces pieces of 128 KiB in all, so that small inputs cross many of them.
struct window_setup {
  int32_t threads;
  int32_t window_pieces;
};

std::string name_of(const window_setup& w) {
  return std::to_string(w.threads) + " threads, windows of " + std::to_string(w.window_pieces) +
         " pieces";
}

bytes encode_on(const window_setup& w, const bytes& input, const size_source& next_in,
                const size_source& next_room) {
  state_memory m = memory_of(dozu::parallel_encoder_state_size(w.threads, w.window_pieces));
  EXPECT_EQ(dozu::start_parallel_encoder(m.words.get(), m.size, w.threads, w.window_pieces), 0);
  return encode_in_pieces(m.words.get(), parallel_encoder_calls, input, next_in, next_room);
}

const window_setup setups[] = {{1, 1}, {2, 1}, {3, 2}, {4, 3}};

TEST(parallel_stream, equals_the_whole_call_across_window_borders) {
  std::vector<named_input> cases = piece_border_inputs();
  // Random bytes give no match: the one form-flag byte stays open to the end, gone out many
  // windows before, and comes as a late byte.
  bytes late = random_bytes(600000, 256, 21u);
  late.insert(late.end(), 20, 'a');
  cases.push_back({"random, then a run", late});
  for (const window_setup& w : setups)
    for (const named_input& c : cases) {
      const std::string what = c.name + ", " + name_of(w);
      expect_as_whole(c.input,
                      encode_on(w, c.input, random_sizes(31, 200000), random_sizes(32, 100000)),
                      what + ", random pieces");
    }
  // The input and the room a byte at a time across one window border.
  const bytes short_borders = piece_border_inputs().back().input;
  expect_as_whole(short_borders, encode_on({2, 1}, short_borders, fixed_sizes(1), fixed_sizes(1)),
                  "by the byte");
}

// Short inputs split in two at every byte, the stream taken whole or a byte at a time.
TEST(parallel_stream, equals_the_whole_call_split_at_every_byte) {
  expect_as_whole_split_at_every_byte(
      [](const bytes& input, const size_source& in, const size_source& room) {
        return encode_on({1, 1}, input, in, room);
      });
}

TEST(parallel_stream, equals_the_whole_call_on_fixture_and_generated_inputs) {
  std::vector<named_input> inputs;
  for (const encoder_fixture& f : encoder_fixtures()) inputs.push_back({f.name, f.input});
  for (const generated_input& g : generated_inputs()) inputs.push_back({g.name, g.input});
  for (const named_input& c : inputs)
    expect_as_whole(c.input,
                    encode_on({3, 2}, c.input, random_sizes(33, 70000), random_sizes(34, 70000)),
                    c.name);
}

// Through the public calls, with their windows: the corpus, and all of it twice over at once,
// which is longer than a window of 2 threads.
TEST(parallel_stream, equals_the_whole_call_on_the_corpus_through_the_public_calls) {
  const auto encode_public = [](int32_t threads, const bytes& input, uint32_t seed) {
    const int32_t size = dozu_parallel_encoder_state_size(threads);
    state_memory m = memory_of(size);
    EXPECT_EQ(dozu_parallel_encoder_init(m.words.get(), size, threads), 0);
    return encode_in_pieces(m.words.get(), parallel_encoder_calls, input,
                            random_sizes(seed, 1 << 20), random_sizes(seed + 1, 1 << 20));
  };
  bytes all;
  for (const corpus_file& f : load_corpus()) {
    all.insert(all.end(), f.data.begin(), f.data.end());
    expect_as_whole(f.data, encode_public(3, f.data, 35), f.name + " on 3 threads");
  }
  const bytes once = all;
  all.insert(all.end(), once.begin(), once.end());
  expect_as_whole(all, encode_public(2, all, 37), "the corpus twice over on 2 threads");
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
