// The searches with AVX-512BW, on x86 processors that have it: one vector of 64 lanes is a whole
// block, and one instruction turns a block's lanes into its mask.
#include "dozu/encoder/scan.h"
#include "dozu/encoder/search.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>

// Everything from here on, the generic searches included, is built for AVX-512BW; what
// scan.h holds was built above for the base instruction set.
DOZU_TARGET_BEGIN("avx512f,avx512bw")

#include "dozu/encoder/paths/generic.h"

namespace dozu::avx512 {
namespace {

// A lane is set where its byte is zero, so that equal (an exclusive or), both (an or) and either
// (a minimum) stay on the vector units, which issue several times as many of them per cycle as
// compares into mask registers; a block's lanes become a mask only in any and mask.
struct ops : generic::ops_defaults {
  using vec = __m512i;
  static constexpr int lanes = 64;
  // Where the same few bytes recur, most hits agree on bytes 0 to 2 and the probe and on little
  // else; a byte compared on a block with a hit costs less than one such hit weighed.
  static constexpr int32_t prefix_tested = 16;
  DOZU_ALWAYS_INLINE static vec broadcast(uint8_t b) {
    return _mm512_set1_epi8(static_cast<char>(b));
  }
  DOZU_ALWAYS_INLINE static vec load(const uint8_t* p) { return _mm512_loadu_si512(p); }
  DOZU_ALWAYS_INLINE static vec equal(vec a, vec b) { return _mm512_xor_si512(a, b); }
  DOZU_ALWAYS_INLINE static vec both(vec x, vec y) { return _mm512_or_si512(x, y); }
  DOZU_ALWAYS_INLINE static vec either(vec x, vec y) { return _mm512_min_epu8(x, y); }
  DOZU_ALWAYS_INLINE static bool any(vec x) { return _mm512_testn_epi8_mask(x, x) != 0; }
  DOZU_ALWAYS_INLINE static uint64_t mask(vec x) { return _mm512_testn_epi8_mask(x, x); }
};
static_assert(scan_block == ops::lanes);

}  // namespace
}  // namespace dozu::avx512

DOZU_TARGET_END

namespace dozu::avx512 {

// Built for the base instruction set, as it runs on every processor.
const search_table* searches() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
             ? &generic::table<ops>
             : nullptr;
}

}  // namespace dozu::avx512

#else

namespace dozu::avx512 {

const search_table* searches() {
  return nullptr;
}

}  // namespace dozu::avx512

#endif
