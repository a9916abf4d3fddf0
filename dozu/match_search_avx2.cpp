// The search with AVX2: 64 start positions at a time are tested on three bytes at once, and only
// those that agree on all three are weighed one by one.
#include "dozu/match_scan.h"
#include "dozu/match_search.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>

#define DOZU_AVX2 __attribute__((target("avx2")))

namespace {

// Bit j is set when the candidate at block + j agrees with pos on the bytes at 0, 1 and probe.
DOZU_AVX2 inline __attribute__((always_inline)) uint64_t probe_block(const uint8_t* block,
                                                                     __m256i first, __m256i second,
                                                                     __m256i at_probe,
                                                                     int32_t probe) {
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
  // Most blocks have no hit at all; one test for all 64 lanes keeps those cheap.
  const __m256i any = _mm256_or_si256(lo, hi);
  if (_mm256_testz_si256(any, any)) return 0;
  const auto lo_bits = static_cast<uint32_t>(_mm256_movemask_epi8(lo));
  const auto hi_bits = static_cast<uint32_t>(_mm256_movemask_epi8(hi));
  return static_cast<uint64_t>(hi_bits) << 32 | lo_bits;
}

struct block_probes {
  __m256i first;     // the byte at pos
  __m256i second;    // the byte at pos + 1
  __m256i at_probe;  // the byte at pos + probe
  int32_t probe;     // the best length so far: a winner must agree on this byte too
};

// Weighs the hits among the given lanes of the block at block. True when the search is over.
// Only the first block holds near candidates, so once it is weighed every candidate left is far.
// Inlined, so that a block without hits costs no more than its probe.
DOZU_AVX2 inline __attribute__((always_inline)) bool search_block(match_scan* s, block_probes* p,
                                                                  int32_t block, uint64_t lanes) {
  // Every probed byte lies before n: a block ends before pos and probe < limit.
  const uint64_t hits =
      probe_block(s->in + block, p->first, p->second, p->at_probe, p->probe) & lanes;
  if (hits == 0) return false;
  if (weigh_hits(s, block, hits) || s->best.length >= s->far_limit) return true;
  p->probe = s->best.length;
  p->at_probe = _mm256_set1_epi8(static_cast<char>(s->in[s->pos + p->probe]));
  return false;
}

// Bits 0 to top set.
uint64_t lanes_up_to(int32_t top) {
  return (uint64_t{2} << top) - 1;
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
  block_probes p{_mm256_set1_epi8(static_cast<char>(in[pos])),
                 _mm256_set1_epi8(static_cast<char>(in[pos + 1])),
                 _mm256_set1_epi8(static_cast<char>(in[pos + s.best.length])), s.best.length};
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

bool avx2_search_usable() {
  return false;
}

dozu_match find_best_match_avx2(const uint8_t* in, int32_t pos, int32_t n) {
  return find_best_match(in, pos, n);
}

#endif
