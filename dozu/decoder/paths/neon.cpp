// The fast loop with NEON, on little-endian AArch64, where NEON is always present: groups of
// literals gathered two a vector, and the pattern of a near match made by one table lookup.
#include "dozu/decoder/fast_shared.h"

#if defined(__aarch64__) && defined(__ARM_NEON) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#include <arm_neon.h>

#include "dozu/decoder/fast_loop.h"

namespace dozu::neon {
namespace {

using fast::chunk;
using fast::literal_group_input;
using fast::patterns;

struct ops {
  static constexpr int32_t store_width = chunk;
  static constexpr int32_t run_groups = 8;
  static constexpr bool has_popcount = true;

  // Two groups a vector: the literals of each are the eight bytes after its flag byte.
  static bool copy_literal_run(uint8_t* to, const uint8_t* from) {
    if (!fast::run_of_literals<ops>(from)) return false;
    for (int32_t g = 0; g < run_groups; g += 2) {
      const uint8_t* p = from + g * literal_group_input;
      vst1q_u8(to + g * fast::literal_word,
               vcombine_u8(vld1_u8(p + 1), vld1_u8(p + literal_group_input + 1)));
    }
    return true;
  }

  // The chunk before the match, looked up into the match's first chunk: only its last
  // `distance` bytes are picked, so the bytes loaded from the match's own place do not matter.
  static void copy_near(uint8_t* to, int32_t distance, int32_t length) {
    const uint8x16_t pattern =
        vqtbl1q_u8(vld1q_u8(to - distance), vld1q_u8(patterns.index[distance]));
    const int32_t step = patterns.step[distance];
    for (int32_t k = 0; k < length; k += step) vst1q_u8(to + k, pattern);
  }
};

}  // namespace

fast_loop loop() {
  return fast::decode_fast<ops>;
}

}  // namespace dozu::neon

#else

namespace dozu::neon {

fast_loop loop() {
  return nullptr;
}

}  // namespace dozu::neon

#endif
