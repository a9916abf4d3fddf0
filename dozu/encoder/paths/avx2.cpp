// The searches with AVX2, in vectors of 32 lanes, on x86 processors that have it.
#include "dozu/encoder/chain.h"
#include "dozu/encoder/scan.h"
#include "dozu/encoder/search.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>

// Everything from here on, the generic searches included, is built for AVX2; what scan.h
// holds was built above for the base instruction set.
DOZU_TARGET_BEGIN("avx2")

#include "dozu/encoder/paths/generic.h"

namespace dozu::avx2 {
namespace {

struct ops : generic::ops_defaults {
  using vec = __m256i;
  static constexpr int lanes = 32;
  DOZU_ALWAYS_INLINE static vec broadcast(uint8_t b) {
    return _mm256_set1_epi8(static_cast<char>(b));
  }
  DOZU_ALWAYS_INLINE static vec load(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const vec*>(p));
  }
  DOZU_ALWAYS_INLINE static vec equal(vec a, vec b) { return _mm256_cmpeq_epi8(a, b); }
  DOZU_ALWAYS_INLINE static vec both(vec x, vec y) { return _mm256_and_si256(x, y); }
  DOZU_ALWAYS_INLINE static vec either(vec x, vec y) { return _mm256_or_si256(x, y); }
  DOZU_ALWAYS_INLINE static bool any(vec x) { return !_mm256_testz_si256(x, x); }
  DOZU_ALWAYS_INLINE static uint32_t mask(vec x) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(x));
  }
};

}  // namespace
}  // namespace dozu::avx2

DOZU_TARGET_END

// Built for the base instruction set, as it runs on every processor.
namespace dozu::avx2 {

const search_table* searches() {
  return __builtin_cpu_supports("avx2") ? &generic::table<ops> : nullptr;
}

}  // namespace dozu::avx2

#else

namespace dozu::avx2 {

const search_table* searches() {
  return nullptr;
}

}  // namespace dozu::avx2

#endif
