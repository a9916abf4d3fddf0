// The fast loop with AVX2, on x86 processors that have it: groups of literals gathered four a
// vector, and the pattern of a near match made by one shuffle and stored 32 bytes at a time.
#include "dozu/decoder/fast_shared.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>

// Everything from here on, the generic loop included, is built for AVX2 and BMI; what
// fast_shared.h holds was built above for the base instruction set.
DOZU_TARGET_BEGIN("avx2,bmi,bmi2")

#include "dozu/decoder/fast_loop.h"
#include "dozu/decoder/paths/wide_near_copy.h"

namespace dozu::avx2 {
namespace {

using fast::literal_group_input;

struct ops {
  static constexpr int32_t store_width = fast::pattern_width;
  static constexpr int32_t run_groups = 8;
  static constexpr bool has_popcount = true;

  // The 16 bytes from p on in the low lane and those two groups further in the high lane.
  static __m256i lanes_of_two_groups(const uint8_t* p) {
    return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 2 * literal_group_input),
                               reinterpret_cast<const __m128i*>(p));
  }

  // Four groups a vector: each lane takes two, its first 16 bytes from the first flag byte on,
  // which hold both flag bytes and the first group's literals, and its second 16 bytes two
  // bytes further on, which end in the second group's literals.
  static bool copy_literal_run(uint8_t* to, const uint8_t* from) {
    const __m256i flag_bytes = _mm256_setr_epi8(-1, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0,
                                                -1, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 0);
    constexpr int32_t vector_groups = 4;
    __m256i flags = _mm256_setzero_si256();
    __m256i literals[run_groups / vector_groups];
    for (int32_t g = 0; g < run_groups; g += vector_groups) {
      const uint8_t* p = from + g * literal_group_input;
      const __m256i flags_first = lanes_of_two_groups(p);
      const __m256i second = lanes_of_two_groups(p + 2);
      flags = _mm256_or_si256(flags, flags_first);
      literals[g / vector_groups] =
          _mm256_blend_epi32(_mm256_srli_si256(flags_first, 1), second, 0xCC);
    }
    if (!_mm256_testz_si256(flags, flag_bytes)) return false;
    for (int32_t g = 0; g < run_groups; g += vector_groups)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + g * fast::literal_word),
                          literals[g / vector_groups]);
    return true;
  }

  static void copy_near(uint8_t* to, int32_t distance, int32_t length) {
    fast::copy_near_wide<ops>(to, distance, length);
  }
};

fast_loop available_loop() {
  return fast::decode_fast<ops>;
}

}  // namespace

}  // namespace dozu::avx2

DOZU_TARGET_END

// Built for the base instruction set, as it runs on every processor.
namespace dozu::avx2 {

fast_loop loop() {
  // Every processor with AVX2 that we know of has BMI1 and BMI2 too, whose shifts and counts the
  // loop's bit steps take; checked all the same.
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                 __builtin_cpu_supports("bmi2")
             ? available_loop()
             : nullptr;
}

}  // namespace dozu::avx2

#else

namespace dozu::avx2 {

fast_loop loop() {
  return nullptr;
}

}  // namespace dozu::avx2

#endif
