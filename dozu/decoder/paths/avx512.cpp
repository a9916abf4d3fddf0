// The fast loop with AVX-512 VBMI, on x86 processors that have it: seven groups of literals
// gathered from one 64-byte load by one byte permute, and near matches as on the AVX2 path.
#include "dozu/decoder/fast_shared.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>

// Everything from here on, the generic loop included, is built for AVX-512 VBMI and BMI; what
// fast_shared.h holds was built above for the base instruction set.
DOZU_TARGET_BEGIN("avx2,bmi,bmi2,avx512f,avx512bw,avx512vbmi")

#include "dozu/decoder/fast_loop.h"
#include "dozu/decoder/paths/wide_near_copy.h"

namespace dozu::avx512 {
namespace {

using fast::literal_group_input;
using fast::literal_word;

// Seven groups are 63 bytes; the load starts one byte before them, so that it ends with them.
constexpr int32_t vector_groups = 7;
constexpr int32_t vector_bytes = 64;
static_assert(vector_groups * literal_group_input == vector_bytes - 1);

// What a load of seven groups from the byte before them holds: lane 1 + 9g is the token-flag byte
// of group g, and lanes 2 + 9g on are its eight literals, which the permute gathers in turn.
struct group_lanes {
  alignas(vector_bytes) uint8_t flags[vector_bytes];
  alignas(vector_bytes) uint8_t literals[vector_bytes];
};

constexpr group_lanes make_group_lanes() {
  group_lanes t{};
  for (int32_t g = 0; g < vector_groups; ++g) {
    t.flags[1 + g * literal_group_input] = 0xFF;
    for (int32_t i = 0; i < literal_word; ++i)
      t.literals[g * literal_word + i] = static_cast<uint8_t>(2 + g * literal_group_input + i);
  }
  return t;
}

constexpr group_lanes lanes = make_group_lanes();

// The lanes of a store that hold literals; the permute zeroes the rest, which the next store
// overwrites.
constexpr __mmask64 literal_lanes = (__mmask64{1} << (vector_groups * literal_word)) - 1;

struct ops {
  static constexpr int32_t store_width = fast::pattern_width;
  // Two vectors a step: more leave longer tails to the loop of one group at a time, and a count
  // of the groups before a match, computed at a run's end, puts loads in the input position's
  // chain and measured slower where runs are short.
  static constexpr int32_t vectors = 2;
  static constexpr int32_t run_groups = vectors * vector_groups;
  static constexpr bool has_popcount = true;

  // Stores every vector whatever the flags say: groups past a match are scratch, which the
  // loop's room covers, and the stores need not wait on the test.
  static bool copy_literal_run(uint8_t* to, const uint8_t* from) {
    const __m512i literals = _mm512_load_si512(lanes.literals);
    const __m512i flags = _mm512_load_si512(lanes.flags);
    __mmask64 matches = 0;
    for (int32_t v = 0; v < vectors; ++v) {
      const __m512i groups = _mm512_loadu_si512(from - 1 + v * vector_groups * literal_group_input);
      matches |= _mm512_test_epi8_mask(groups, flags);
      _mm512_storeu_si512(to + v * vector_groups * literal_word,
                          _mm512_maskz_permutexvar_epi8(literal_lanes, literals, groups));
    }
    return matches == 0;
  }

  static void copy_near(uint8_t* to, int32_t distance, int32_t length) {
    fast::copy_near_wide<ops>(to, distance, length);
  }
};

// The last store of a step reaches past the step's literals by the lanes that it zeroes.
static_assert(vector_bytes - vector_groups * literal_word <= ops::store_width);

fast_loop available_loop() {
  return fast::decode_fast<ops>;
}

}  // namespace

}  // namespace dozu::avx512

DOZU_TARGET_END

// Built for the base instruction set, as it runs on every processor.
namespace dozu::avx512 {

fast_loop loop() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                 __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("bmi") &&
                 __builtin_cpu_supports("bmi2")
             ? available_loop()
             : nullptr;
}

}  // namespace dozu::avx512

#else

namespace dozu::avx512 {

fast_loop loop() {
  return nullptr;
}

}  // namespace dozu::avx512

#endif
