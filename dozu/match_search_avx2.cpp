// The search with AVX2: 64 start positions at a time are tested on three bytes at once, and only
// those that agree on all three are weighed one by one.
#include "dozu/match_scan.h"
#include "dozu/match_search.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>

#define DOZU_AVX2 __attribute__((target("avx2")))

namespace {

// Bit j is set when the candidate at block + j agrees with pos on the bytes at 0, 1 and probe.
DOZU_AVX2 uint64_t probe_block(const uint8_t* block, __m256i first, __m256i second,
                               __m256i at_probe, int32_t probe) {
  const auto* p = reinterpret_cast<const __m256i*>(block);
  const auto* q = reinterpret_cast<const __m256i*>(block + 1);
  const auto* r = reinterpret_cast<const __m256i*>(block + probe);
  const __m256i lo =
      _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi8(_mm256_loadu_si256(p), first),
                                        _mm256_cmpeq_epi8(_mm256_loadu_si256(q), second)),
                       _mm256_cmpeq_epi8(_mm256_loadu_si256(r), at_probe));
  const __m256i hi =
      _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi8(_mm256_loadu_si256(p + 1), first),
                                        _mm256_cmpeq_epi8(_mm256_loadu_si256(q + 1), second)),
                       _mm256_cmpeq_epi8(_mm256_loadu_si256(r + 1), at_probe));
  const auto lo_bits = static_cast<uint32_t>(_mm256_movemask_epi8(lo));
  const auto hi_bits = static_cast<uint32_t>(_mm256_movemask_epi8(hi));
  return static_cast<uint64_t>(hi_bits) << 32 | lo_bits;
}

}  // namespace

bool avx2_search_usable() {
  return __builtin_cpu_supports("avx2");
}

DOZU_AVX2 dozu_match find_best_match_avx2(const uint8_t* in, int32_t pos, int32_t n) {
  match_scan s = start_match_scan(in, pos, n);
  if (s.limit < DOZU_MIN_MATCH) return {0, 0};
  if (pos - s.lowest < scan_block) {
    scan_one_by_one(&s, pos - 1, s.lowest);
    return finish_match_scan(s);
  }
  const __m256i first = _mm256_set1_epi8(static_cast<char>(in[pos]));
  const __m256i second = _mm256_set1_epi8(static_cast<char>(in[pos + 1]));
  int32_t block = pos - scan_block;
  uint64_t unseen = ~uint64_t{0};
  for (;;) {
    // Every probed byte lies before n: block + 63 < pos and best.length < limit <= n - pos.
    const int32_t probe = s.best.length;
    const __m256i at_probe = _mm256_set1_epi8(static_cast<char>(in[pos + probe]));
    uint64_t hits = probe_block(in + block, first, second, at_probe, probe) & unseen;
    while (hits != 0) {
      const int32_t j = 63 - std::countl_zero(hits);  // the nearest hit first
      if (weigh_candidate(&s, block + j)) return finish_match_scan(s);
      hits ^= uint64_t{1} << j;
    }
    // Past the first block every candidate is far and can reach no more than far_limit.
    if (s.best.length >= s.far_limit || block == s.lowest) break;
    if (block - scan_block >= s.lowest) {
      block -= scan_block;
    } else {
      // The last block overlaps the one before; its lanes from there on are already weighed.
      unseen = (uint64_t{1} << (block - s.lowest)) - 1;
      block = s.lowest;
    }
  }
  return finish_match_scan(s);
}

#else

bool avx2_search_usable() {
  return false;
}

dozu_match find_best_match_avx2(const uint8_t* in, int32_t pos, int32_t n) {
  return find_best_match(in, pos, n);
}

#endif
