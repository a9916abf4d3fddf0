// The fast loop in 64-bit words and 16-byte copies, on any host, either byte order, 32 or 64
// bits.
#include "dozu/decoder/fast_shared.h"
// After what it builds on, as in every path.
#include "dozu/decoder/fast_loop.h"

namespace dozu::portable {
namespace {

struct ops {
  static constexpr int32_t store_width = fast::chunk;
  static constexpr int32_t run_groups = 4;
  static constexpr bool has_popcount = false;

  static bool copy_literal_run(uint8_t* to, const uint8_t* from) {
    if (!fast::run_of_literals<ops>(from)) return false;
    for (int32_t g = 0; g < run_groups; ++g)
      fast::copy_word(to + g * fast::literal_word, from + g * fast::literal_group_input + 1);
    return true;
  }

  // The output repeats its last `distance` bytes, so one chunk of that repetition, stored at
  // every multiple of the distance, is the byte loop's result; at distance 16 that chunk is
  // simply the one before.
  static void copy_near(uint8_t* to, int32_t distance, int32_t length) {
    const uint8_t* from = to - distance;
    if (distance == fast::chunk) {
      for (int32_t k = 0; k < length; k += fast::chunk) fast::copy_chunk(to + k, from + k);
      return;
    }
    const uint8_t* index = fast::patterns.index[distance];
    uint8_t pattern[fast::chunk];
    for (int i = 0; i < fast::chunk; ++i) pattern[i] = from[index[i]];
    const int32_t step = fast::patterns.step[distance];
    for (int32_t k = 0; k < length; k += step) fast::copy_chunk(to + k, pattern);
  }
};

}  // namespace

fast_loop loop() {
  return fast::decode_fast<ops>;
}

}  // namespace dozu::portable
