// The search with AVX2: 64 start positions at a time are tested on three bytes at once, and only
// those that agree on all three are weighed one by one.
#include "dozu/match_scan.h"
#include "dozu/match_search.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>

#define DOZU_AVX2 __attribute__((target("avx2")))

namespace {

// The 64 lanes of two compare results as bits, lane j of lo as bit j and of hi as bit 32 + j.
DOZU_AVX2 inline uint64_t lane_bits(__m256i lo, __m256i hi) {
  return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(hi))) << 32 |
         static_cast<uint32_t>(_mm256_movemask_epi8(lo));
}

// Bit j is set when the candidate at block + j agrees with pos on the bytes at 0, 1 and probe;
// probed is block + probe.
DOZU_AVX2 inline __attribute__((always_inline)) uint64_t probe_block(const uint8_t* block,
                                                                     __m256i first, __m256i second,
                                                                     __m256i at_probe,
                                                                     const uint8_t* probed) {
  const auto* p = reinterpret_cast<const __m256i*>(block);
  const auto* q = reinterpret_cast<const __m256i*>(block + 1);
  const auto* r = reinterpret_cast<const __m256i*>(probed);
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
  if (_mm256_testz_si256(any, any)) [[likely]]
    return 0;
  return lane_bits(lo, hi);
}

// Bit j is set when the byte at at + j is the byte in each lane of byte.
DOZU_AVX2 inline uint64_t lanes_agreeing(const uint8_t* at, __m256i byte) {
  const auto* p = reinterpret_cast<const __m256i*>(at);
  return lane_bits(_mm256_cmpeq_epi8(_mm256_loadu_si256(p), byte),
                   _mm256_cmpeq_epi8(_mm256_loadu_si256(p + 1), byte));
}

struct block_probes {
  __m256i first;          // the byte at pos
  __m256i second;         // the byte at pos + 1
  __m256i third;          // the byte at pos + 2
  __m256i at_probe;       // the byte at pos + probe
  const uint8_t* probed;  // in + probe, where probe is the best length so far: a winner must
                          // agree on this byte too; kept as a pointer so that each load of it
                          // is one address mode
};

// Weighs the hits among the given lanes of the block at block. True when the search is over.
// Only the first block holds near candidates, so once it is weighed every candidate left is far.
// Inlined, so that a block without hits costs no more than its probe.
DOZU_AVX2 inline __attribute__((always_inline)) bool search_block(match_scan* s, block_probes* p,
                                                                  int32_t block, uint64_t lanes) {
  // Every probed byte lies before n: a block ends before pos and probe < limit.
  uint64_t hits =
      probe_block(s->in + block, p->first, p->second, p->at_probe, p->probed + block) & lanes;
  if (hits == 0) return false;
  // Once a match is known the probe has moved past byte 2, and most hits then fail there; testing
  // it on the hit lanes alone spares their weighing at no cost to the blocks without a hit.
  if (s->best.length > scan_length_floor) {
    hits &= lanes_agreeing(s->in + block + 2, p->third);
    if (hits == 0) return false;
  }
  if (weigh_hits(s, block, hits) || s->best.length >= s->far_limit) return true;
  p->probed = s->in + s->best.length;
  p->at_probe = _mm256_set1_epi8(static_cast<char>(s->in[s->pos + s->best.length]));
  return false;
}

// Bits 0 to top set.
uint64_t lanes_up_to(int32_t top) {
  return (uint64_t{2} << top) - 1;
}

// Weighs the far blocks from top down (every candidate above top has been weighed).
DOZU_AVX2 inline __attribute__((always_inline)) void search_far(match_scan* s, block_probes* p,
                                                                int32_t top) {
  // Blocks start on 64-byte boundaries, so that the loads at offset 0 never straddle two cache
  // lines; the lanes of the first block above top were weighed before.
  const auto misalignment =
      static_cast<int32_t>(reinterpret_cast<uintptr_t>(s->in + top) % scan_block);
  int32_t block = top - misalignment;
  if (block >= s->lowest) {
    if (search_block(s, p, block, lanes_up_to(misalignment))) return;
    // Every lane of the blocks below is still to weigh, so the loop carries nothing but block.
    for (block -= scan_block; block >= s->lowest; block -= scan_block) {
      if (search_block(s, p, block, ~uint64_t{0})) return;
    }
    top = block + scan_block - 1;
  }
  // What is left, fewer than 64, as the low lanes of a block at the far end of the window.
  if (top >= s->lowest) search_block(s, p, s->lowest, lanes_up_to(top - s->lowest));
}

DOZU_AVX2 inline block_probes probes_at(const match_scan& s) {
  return {_mm256_set1_epi8(static_cast<char>(s.in[s.pos])),
          _mm256_set1_epi8(static_cast<char>(s.in[s.pos + 1])),
          _mm256_set1_epi8(static_cast<char>(s.in[s.pos + 2])),
          _mm256_set1_epi8(static_cast<char>(s.in[s.pos + s.best.length])), s.in + s.best.length};
}

// Candidate block + j for pos + 1 is block + j + 1: the same distance, the same lanes.
struct pair_probes {
  __m256i first;               // the byte at pos
  __m256i second;              // the byte at pos + 1, the first of pos + 1
  __m256i third;               // the byte at pos + 2, the second of pos + 1
  __m256i next_probe;          // the byte at pos + 1 + probe
  const uint8_t* next_probed;  // in + 1 + probe, where probe is the best length at pos + 1 so far
};

// The compares of the block at block: bytes 1 and 2 of pos, which are bytes 0 and 1 of pos + 1,
// byte 0 of pos and byte probe of pos + 1. Every loaded byte lies before n: block + 64 <= pos,
// probe < n - pos - 1.
struct pair_lanes {
  __m256i shared_lo, shared_hi, first_lo, first_hi, probe_lo, probe_hi;
};

DOZU_AVX2 inline __attribute__((always_inline)) pair_lanes pair_lanes_at(const uint8_t* in,
                                                                         const pair_probes& p,
                                                                         int32_t block) {
  const uint8_t* b = in + block;
  const auto* l0 = reinterpret_cast<const __m256i*>(b);
  const auto* l1 = reinterpret_cast<const __m256i*>(b + 1);
  const auto* l2 = reinterpret_cast<const __m256i*>(b + 2);
  const auto* l3 = reinterpret_cast<const __m256i*>(p.next_probed + block);
  return {_mm256_and_si256(_mm256_cmpeq_epi8(_mm256_loadu_si256(l1), p.second),
                           _mm256_cmpeq_epi8(_mm256_loadu_si256(l2), p.third)),
          _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_loadu_si256(l1 + 1), p.second),
                           _mm256_cmpeq_epi8(_mm256_loadu_si256(l2 + 1), p.third)),
          _mm256_cmpeq_epi8(_mm256_loadu_si256(l0), p.first),
          _mm256_cmpeq_epi8(_mm256_loadu_si256(l0 + 1), p.first),
          _mm256_cmpeq_epi8(_mm256_loadu_si256(l3), p.next_probe),
          _mm256_cmpeq_epi8(_mm256_loadu_si256(l3 + 1), p.next_probe)};
}

// True when no lane of the block has a hit for either position.
DOZU_AVX2 inline __attribute__((always_inline)) bool pair_block_quiet(const pair_lanes& l) {
  // A hit needs the shared bytes and one of the others: one AND for both positions.
  const __m256i any =
      _mm256_or_si256(_mm256_and_si256(l.shared_lo, _mm256_or_si256(l.first_lo, l.probe_lo)),
                      _mm256_and_si256(l.shared_hi, _mm256_or_si256(l.first_hi, l.probe_hi)));
  return _mm256_testz_si256(any, any);
}

// Both searches of pair_search in one block. True when the pair is over: pos found a match of
// 3 or more, or pos + 1 can gain no more; either way pos goes on alone from the next block.
DOZU_AVX2 inline __attribute__((always_inline)) bool search_pair_block(match_scan* s, match_scan* t,
                                                                       pair_probes* p,
                                                                       int32_t block,
                                                                       uint64_t lanes) {
  const pair_lanes l = pair_lanes_at(s->in, *p, block);
  if (pair_block_quiet(l)) [[likely]]
    return false;
  const uint64_t here = lane_bits(_mm256_and_si256(l.shared_lo, l.first_lo),
                                  _mm256_and_si256(l.shared_hi, l.first_hi)) &
                        lanes;
  const uint64_t next = lane_bits(_mm256_and_si256(l.shared_lo, l.probe_lo),
                                  _mm256_and_si256(l.shared_hi, l.probe_hi)) &
                        lanes;
  bool over = false;
  if (next != 0) {
    if (weigh_hits(t, block + 1, next) || t->best.length >= t->far_limit) {
      over = true;
    } else {
      p->next_probed = t->in + 1 + t->best.length;
      p->next_probe = _mm256_set1_epi8(static_cast<char>(t->in[t->pos + t->best.length]));
    }
  }
  // pos still has its starting best, so a hit on bytes 0 to 2 is a match of 3 or more.
  if (here != 0) {
    weigh_hits(s, block, here);
    over = true;
  }
  return over;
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
  block_probes p = probes_at(s);
  if (search_block(&s, &p, pos - scan_block, ~uint64_t{0})) return finish_match_scan(s);
  search_far(&s, &p, pos - scan_block - 1);
  return finish_match_scan(s);
}

DOZU_AVX2 dozu_match_pair find_best_match_pair_avx2(const uint8_t* in, int32_t pos, int32_t n) {
  // The windows of pos and pos + 1 must differ by one candidate at each end, and pos + 1 must
  // have room for a match; elsewhere pos is searched alone.
  if (pos < DOZU_FAR_MAX_DISTANCE || n - pos < DOZU_MIN_MATCH + 1)
    return {find_best_match_avx2(in, pos, n), {0, 0}, false};
  match_scan s = start_match_scan(in, pos, n);
  match_scan t = start_match_scan(in, pos + 1, n);
  pair_probes p{_mm256_set1_epi8(static_cast<char>(in[pos])),
                _mm256_set1_epi8(static_cast<char>(in[pos + 1])),
                _mm256_set1_epi8(static_cast<char>(in[pos + 2])),
                _mm256_set1_epi8(static_cast<char>(in[pos + 1 + t.best.length])),
                in + 1 + t.best.length};
  // The same walk as find_best_match_avx2: the nearest block whole, then aligned blocks.
  int32_t block = pos - scan_block;
  bool paired = !search_pair_block(&s, &t, &p, block, ~uint64_t{0});
  int32_t top = block - 1;
  if (paired) {
    const auto misalignment =
        static_cast<int32_t>(reinterpret_cast<uintptr_t>(in + top) % scan_block);
    block = top - misalignment;
    if (block >= s.lowest) {
      paired = !search_pair_block(&s, &t, &p, block, lanes_up_to(misalignment));
      // Below the first aligned block every lane is still to weigh.
      while (paired && (block -= scan_block) >= s.lowest) {
        // Quiet blocks in a loop of their own, where block stays in a register; a block with a
        // hit is tested again by search_pair_block, once per hit.
        while (pair_block_quiet(pair_lanes_at(in, p, block)) && (block -= scan_block) >= s.lowest) {
        }
        if (block < s.lowest) break;
        paired = !search_pair_block(&s, &t, &p, block, ~uint64_t{0});
      }
      top = paired ? block + scan_block - 1 : block - 1;
    }
    if (paired && top >= s.lowest) {
      search_pair_block(&s, &t, &p, s.lowest, lanes_up_to(top - s.lowest));
      top = s.lowest - 1;
    }
  }
  if (!paired && s.best.length < s.far_limit && top >= s.lowest) {
    block_probes q = probes_at(s);
    search_far(&s, &q, top);
  }
  const dozu_match here = finish_match_scan(s);
  if (here.distance != 0) return {here, {0, 0}, false};
  return {here, finish_match_scan(t), true};
}

// The literal run: lane k of a block stands for the candidate k + j of position pos + j, all at
// the distance pos - k, so one pass over the window serves every position of the run.
namespace {

// A run position needs its own byte and the two after it; positions are tested two by two.
constexpr int32_t run_bytes = dozu_literal_run_width + 2;
static_assert(dozu_literal_run_width % 2 == 0);
constexpr int32_t run_full_blocks = DOZU_FAR_MAX_DISTANCE / scan_block;

DOZU_AVX2 inline __attribute__((always_inline)) int32_t run_block_at(int32_t pos, int32_t i) {
  // The last block starts at the far end of the window; the lanes it shares with the block
  // before stand for candidates in the window too.
  return i < run_full_blocks ? pos - scan_block * (i + 1) : pos - DOZU_FAR_MAX_DISTANCE;
}

// Lane k is set when the byte at half + k + j is the byte at pos + j.
DOZU_AVX2 inline __attribute__((always_inline)) __m256i run_compare(const uint8_t* half,
                                                                    const __m256i* at, int j) {
  return _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(half + j)), at[j]);
}

// Whether any position of the run has a trigram in the block at b.
DOZU_AVX2 inline __attribute__((always_inline)) bool run_block_has_hit(const uint8_t* b,
                                                                       const __m256i* at) {
  __m256i any = _mm256_setzero_si256();
  for (int h = 0; h < 2; ++h) {
    // Positions j and j + 1 both need bytes j + 1 and j + 2.
    const uint8_t* half = b + 32 * h;
    __m256i e0 = run_compare(half, at, 0);
    __m256i e1 = run_compare(half, at, 1);
    for (int j = 0; j < dozu_literal_run_width; j += 2) {
      const __m256i e2 = run_compare(half, at, j + 2);
      const __m256i e3 = run_compare(half, at, j + 3);
      any =
          _mm256_or_si256(any, _mm256_and_si256(_mm256_and_si256(e1, e2), _mm256_or_si256(e0, e3)));
      e0 = e2;
      e1 = e3;
    }
  }
  return !_mm256_testz_si256(any, any);
}

// How many of the positions lead the run without a trigram in any noted block. Apart from the
// scan, so that the scan keeps its registers to itself.
DOZU_AVX2 __attribute__((noinline)) int32_t first_hit_in_run(const uint8_t* in, int32_t pos,
                                                             const __m256i* at, uint64_t noted) {
  __m256i seen[dozu_literal_run_width];
  for (__m256i& v : seen) v = _mm256_setzero_si256();
  for (; noted != 0; noted &= noted - 1) {
    const uint8_t* b = in + run_block_at(pos, std::countr_zero(noted));
    for (int h = 0; h < 2; ++h) {
      __m256i e[run_bytes];
      for (int j = 0; j < run_bytes; ++j) e[j] = run_compare(b + 32 * h, at, j);
      for (int j = 0; j < dozu_literal_run_width; ++j)
        seen[j] =
            _mm256_or_si256(seen[j], _mm256_and_si256(_mm256_and_si256(e[j], e[j + 1]), e[j + 2]));
    }
  }
  int32_t literals = 0;
  while (literals < dozu_literal_run_width && _mm256_testz_si256(seen[literals], seen[literals]))
    ++literals;
  return literals;
}

}  // namespace

DOZU_AVX2 int32_t count_literal_run_avx2(const uint8_t* in, int32_t pos) {
  __m256i at[run_bytes];
  for (int j = 0; j < run_bytes; ++j) at[j] = _mm256_set1_epi8(static_cast<char>(in[pos + j]));
  // Every block is tested and its outcome only noted: most runs have no hit at all, and a branch
  // per block would cost a miss wherever one has.
  uint64_t noted = 0;
  for (int32_t i = 0; i <= run_full_blocks; ++i)
    noted |= static_cast<uint64_t>(run_block_has_hit(in + run_block_at(pos, i), at)) << i;
  if (noted == 0) return dozu_literal_run_width;
  // The noted blocks again, now for each position apart: the first with a hit ends the run.
  return first_hit_in_run(in, pos, at, noted);
}

#else

bool avx2_search_usable() {
  return false;
}

dozu_match find_best_match_avx2(const uint8_t* in, int32_t pos, int32_t n) {
  return find_best_match(in, pos, n);
}

dozu_match_pair find_best_match_pair_avx2(const uint8_t* in, int32_t pos, int32_t n) {
  return {find_best_match(in, pos, n), {0, 0}, false};
}

int32_t count_literal_run_avx2(const uint8_t*, int32_t) {
  return 0;
}

#endif
