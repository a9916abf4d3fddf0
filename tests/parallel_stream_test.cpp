// The encoder in pieces on threads against the whole-input call: byte for byte the same stream,
// its late bytes put in place, at 1 to 4 threads, with windows of one piece to many, whatever the
// sizes of the input's pieces and of the output room, and with runs, long matches and far copies
// across the windows' borders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dozu/dozu.h"
#include "tests/support/generators.h"
#include "tests/support/piece_sizes.h"
#include "tests/support/piecewise_encoding.h"
#include "tests/support/test_support.h"

namespace {

// Windows of window_pieces pieces of 128 KiB in all, so that small inputs cross many of them.
struct window_setup {
  int32_t threads;
  int32_t window_pieces;
};

std::string name_of(const window_setup& w) {
  return std::to_string(w.threads) + " threads, windows of " + std::to_string(w.window_pieces) +
         " pieces";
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
                      encode_on_windows(w.threads, w.window_pieces, c.input,
                                        random_sizes(31, 200000), random_sizes(32, 100000)),
                      what + ", random pieces");
    }
  // The input and the room a byte at a time across one window border.
  const bytes short_borders = piece_border_inputs().back().input;
  expect_as_whole(short_borders,
                  encode_on_windows(2, 1, short_borders, fixed_sizes(1), fixed_sizes(1)),
                  "by the byte");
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

}  // namespace
