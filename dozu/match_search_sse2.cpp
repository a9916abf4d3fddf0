// The search with SSE2: 64 start positions at a time, in four lanes of 16, are tested on three
// bytes at once, and only those that agree on all three are weighed one by one.
#include "dozu/match_scan.h"
#include "dozu/match_search.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <emmintrin.h>

#define DOZU_SSE2 __attribute__((target("sse2")))

namespace {

// Byte j is 0xFF when the candidate at p + j agrees with pos on the bytes at 0, 1 and probe.
DOZU_SSE2 inline __attribute__((always_inline)) __m128i probe_lane(const uint8_t* p, __m128i first,
                                                                   __m128i second, __m128i at_probe,
                                                                   int32_t probe) {
  const __m128i a = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), first);
  const __m128i b =
      _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)), second);
  const __m128i c =
      _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + probe)), at_probe);
  return _mm_and_si128(_mm_and_si128(a, b), c);
}

DOZU_SSE2 inline uint64_t lane_bits(__m128i lane) {
  return static_cast<uint32_t>(_mm_movemask_epi8(lane));
}

// Bit j is set when the candidate at block + j agrees with pos on the bytes at 0, 1 and probe.
DOZU_SSE2 inline __attribute__((always_inline)) uint64_t probe_block(const uint8_t* block,
                                                                     __m128i first, __m128i second,
                                                                     __m128i at_probe,
                                                                     int32_t probe) {
  const __m128i l0 = probe_lane(block, first, second, at_probe, probe);
  const __m128i l1 = probe_lane(block + 16, first, second, at_probe, probe);
  const __m128i l2 = probe_lane(block + 32, first, second, at_probe, probe);
  const __m128i l3 = probe_lane(block + 48, first, second, at_probe, probe);
  // Most blocks have no hit, and a move of a mask to a general register is slow: one for all 64
  // lanes keeps those blocks cheap.
  if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(l0, l1), _mm_or_si128(l2, l3))) == 0) return 0;
  return lane_bits(l0) | lane_bits(l1) << 16 | lane_bits(l2) << 32 | lane_bits(l3) << 48;
}

struct block_probes {
  __m128i first;     // the byte at pos
  __m128i second;    // the byte at pos + 1
  __m128i at_probe;  // the byte at pos + probe
  int32_t probe;     // the best length so far: a winner must agree on this byte too
};

// Weighs the hits among the given lanes of the block at block. True when the search is over.
// Only the first block holds near candidates, so once it is weighed every candidate left is far.
// Inlined, so that a block without hits costs no more than its probe.
DOZU_SSE2 inline __attribute__((always_inline)) bool search_block(match_scan* s, block_probes* p,
                                                                  int32_t block, uint64_t lanes) {
  // Every probed byte lies before n: a block ends before pos and probe < limit.
  const uint64_t hits =
      probe_block(s->in + block, p->first, p->second, p->at_probe, p->probe) & lanes;
  if (hits == 0) return false;
  if (weigh_hits(s, block, hits) || s->best.length >= s->far_limit) return true;
  p->probe = s->best.length;
  p->at_probe = _mm_set1_epi8(static_cast<char>(s->in[s->pos + p->probe]));
  return false;
}

// Bits 0 to top set.
uint64_t lanes_up_to(int32_t top) {
  return (uint64_t{2} << top) - 1;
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
  block_probes p{_mm_set1_epi8(static_cast<char>(in[pos])),
                 _mm_set1_epi8(static_cast<char>(in[pos + 1])),
                 _mm_set1_epi8(static_cast<char>(in[pos + s.best.length])), s.best.length};
  if (search_block(&s, &p, pos - scan_block, ~uint64_t{0})) return finish_match_scan(s);
  // Further blocks start on 64-byte boundaries, so that the loads at offset 0 never straddle two
  // cache lines; the lanes of a block above top were weighed before.
  int32_t top = pos - scan_block - 1;
  const auto misalignment =
      static_cast<int32_t>(reinterpret_cast<uintptr_t>(in + top) % scan_block);
  for (int32_t block = top - misalignment; block >= s.lowest; block -= scan_block) {
    if (search_block(&s, &p, block, lanes_up_to(top - block))) return finish_match_scan(s);
    top = block - 1;
  }
  // What is left, fewer than 64, as the low lanes of a block at the far end of the window.
  if (top >= s.lowest) search_block(&s, &p, s.lowest, lanes_up_to(top - s.lowest));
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
