// The search with SSE2: 64 start positions at a time, in four lanes of 16, are tested on three
// bytes at once, and only those that agree on all three are weighed one by one.
#include "dozu/match_scan.h"
#include "dozu/match_search.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <emmintrin.h>

#define DOZU_SSE2 __attribute__((target("sse2")))

namespace {

// Bits of the 16 candidates at p that agree with pos on the bytes at 0, 1 and probe.
DOZU_SSE2 uint64_t probe_lane(const uint8_t* p, __m128i first, __m128i second, __m128i at_probe,
                              int32_t probe) {
  const __m128i a = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), first);
  const __m128i b =
      _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)), second);
  const __m128i c =
      _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + probe)), at_probe);
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_and_si128(_mm_and_si128(a, b), c)));
}

// Bit j is set when the candidate at block + j agrees with pos on the bytes at 0, 1 and probe.
DOZU_SSE2 uint64_t probe_block(const uint8_t* block, __m128i first, __m128i second,
                               __m128i at_probe, int32_t probe) {
  return probe_lane(block, first, second, at_probe, probe) |
         probe_lane(block + 16, first, second, at_probe, probe) << 16 |
         probe_lane(block + 32, first, second, at_probe, probe) << 32 |
         probe_lane(block + 48, first, second, at_probe, probe) << 48;
}

}  // namespace

bool sse2_search_usable() {
  return __builtin_cpu_supports("sse2");
}

DOZU_SSE2 dozu_match find_best_match_sse2(const uint8_t* in, int32_t pos, int32_t n) {
  match_scan s = start_match_scan(in, pos, n);
  if (s.limit < DOZU_MIN_MATCH) return {0, 0};
  if (pos - s.lowest < scan_block) {
    scan_one_by_one(&s, pos - 1, s.lowest);
    return finish_match_scan(s);
  }
  const __m128i first = _mm_set1_epi8(static_cast<char>(in[pos]));
  const __m128i second = _mm_set1_epi8(static_cast<char>(in[pos + 1]));
  int32_t block = pos - scan_block;
  uint64_t unseen = ~uint64_t{0};
  for (;;) {
    // Every probed byte lies before n: block + 63 < pos and best.length < limit <= n - pos.
    const int32_t probe = s.best.length;
    const __m128i at_probe = _mm_set1_epi8(static_cast<char>(in[pos + probe]));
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

bool sse2_search_usable() {
  return false;
}

dozu_match find_best_match_sse2(const uint8_t* in, int32_t pos, int32_t n) {
  return find_best_match(in, pos, n);
}

#endif
