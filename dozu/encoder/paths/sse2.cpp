// The searches with SSE2, in vectors of 16 lanes, on x86 processors that have it.
#include "dozu/encoder/chain.h"
#include "dozu/encoder/scan.h"
#include "dozu/encoder/search.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <emmintrin.h>

// Everything from here on, the generic searches included, is built for SSE2; what scan.h
// holds was built above for the base instruction set.
DOZU_TARGET_BEGIN("sse2")

#include "dozu/encoder/paths/generic.h"

namespace dozu::sse2 {
namespace {

struct ops : generic::ops_defaults {
  using vec = __m128i;
  static constexpr int lanes = 16;
  // Sixteen vector registers: too few to hold a pair block's compares across its quiet test
  // without spilling them.
  static constexpr bool few_registers = true;
  DOZU_ALWAYS_INLINE static vec broadcast(uint8_t b) { return _mm_set1_epi8(static_cast<char>(b)); }
  DOZU_ALWAYS_INLINE static vec load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const vec*>(p));
  }
  DOZU_ALWAYS_INLINE static vec equal(vec a, vec b) { return _mm_cmpeq_epi8(a, b); }
  DOZU_ALWAYS_INLINE static vec both(vec x, vec y) { return _mm_and_si128(x, y); }
  DOZU_ALWAYS_INLINE static vec either(vec x, vec y) { return _mm_or_si128(x, y); }
  DOZU_ALWAYS_INLINE static bool any(vec x) { return _mm_movemask_epi8(x) != 0; }
  DOZU_ALWAYS_INLINE static uint32_t mask(vec x) {
    return static_cast<uint32_t>(_mm_movemask_epi8(x));
  }
};

}  // namespace
}  // namespace dozu::sse2

DOZU_TARGET_END

// Built for the base instruction set, as it runs on every processor.
namespace dozu::sse2 {

const search_table* searches() {
  return __builtin_cpu_supports("sse2") ? &generic::table<ops> : nullptr;
}

}  // namespace dozu::sse2

#else

namespace dozu::sse2 {

const search_table* searches() {
  return nullptr;
}

}  // namespace dozu::sse2

#endif
