// The fast loop with SSSE3, on x86 processors that have it: groups of literals gathered two
// a vector, and the pattern of a near match made by one shuffle.
#include "dozu/decoder/fast_shared.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>

// Everything from here on, the generic loop included, is built for SSSE3; what fast_shared.h
// holds was built above for the base instruction set.
DOZU_TARGET_BEGIN("ssse3")

#include "dozu/decoder/fast_loop.h"

namespace dozu::ssse3 {
namespace {

using fast::chunk;
using fast::literal_group_input;
using fast::patterns;

struct ops {
  static constexpr int32_t store_width = chunk;
  static constexpr int32_t run_groups = 8;
  static constexpr bool has_popcount = false;

  // Two groups a vector: the 16 bytes from the first flag byte on hold both flag bytes and the
  // first group's literals, those two bytes further on the second group's literals.
  static bool copy_literal_run(uint8_t* to, const uint8_t* from) {
    const __m128i zero = _mm_setzero_si128();
    constexpr int flag_lanes = 1 | 1 << literal_group_input;
    __m128i pairs[run_groups / 2];
    int flags_zero = flag_lanes;
    for (int32_t g = 0; g < run_groups; g += 2) {
      const uint8_t* p = from + g * literal_group_input;
      const __m128i flags_first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
      flags_zero &= _mm_movemask_epi8(_mm_cmpeq_epi8(flags_first, zero));
      pairs[g / 2] = _mm_castpd_si128(_mm_shuffle_pd(
          _mm_castsi128_pd(_mm_srli_si128(flags_first, 1)), _mm_castsi128_pd(second), 2));
    }
    if (flags_zero != flag_lanes) return false;
    for (int32_t g = 0; g < run_groups; g += 2)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + g * fast::literal_word), pairs[g / 2]);
    return true;
  }

  // The chunk before the match, shuffled into the match's first chunk: only its last `distance`
  // bytes are picked, so the bytes loaded from the match's own place do not matter.
  static void copy_near(uint8_t* to, int32_t distance, int32_t length) {
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to - distance));
    const __m128i index =
        _mm_load_si128(reinterpret_cast<const __m128i*>(patterns.index[distance]));
    const __m128i pattern = _mm_shuffle_epi8(before, index);
    const int32_t step = patterns.step[distance];
    for (int32_t k = 0; k < length; k += step)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k), pattern);
  }
};

fast_loop available_loop() {
  return fast::decode_fast<ops>;
}

}  // namespace

}  // namespace dozu::ssse3

DOZU_TARGET_END

// Built for the base instruction set, as it runs on every processor.
namespace dozu::ssse3 {

fast_loop loop() {
  return __builtin_cpu_supports("ssse3") ? available_loop() : nullptr;
}

}  // namespace dozu::ssse3

#else

namespace dozu::ssse3 {

fast_loop loop() {
  return nullptr;
}

}  // namespace dozu::ssse3

#endif
