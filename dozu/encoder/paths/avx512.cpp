// The searches with AVX-512BW, on x86 processors that have it: one vector of 64 lanes is a whole
// block, and one instruction turns a block's lanes into its mask.
#include "dozu/encoder/chain.h"
#include "dozu/encoder/scan.h"
#include "dozu/encoder/search.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>

// Everything from here on, the generic searches included, is built for AVX-512BW; what
// scan.h holds was built above for the base instruction set.
DOZU_TARGET_BEGIN("avx512f,avx512bw")

#include "dozu/encoder/paths/batch_stores.h"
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
  // One vector a block and the prefix test make a dense window's scan cheap: about as cheap as a
  // long walk of this many steps, past which the walk no longer pays.
  static constexpr int32_t long_walk_budget = 34;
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

// The chain's batch of 16 positions also takes the conflict detection and 256-bit masked
// stores, which every processor with AVX-512BW has beside it.
DOZU_TARGET_BEGIN("avx512f,avx512bw,avx512cd,avx512vl")

namespace dozu::avx512 {
namespace {

constexpr int32_t batch = 16;
// The masked forms of the operations, with every lane on: the plain forms leave lanes undefined
// in a way that some compilers warn of.
constexpr __mmask16 every_lane = 0xFFFF;

// The trigram keys of the 16 positions from p on, one a 32-bit lane. Reads the 19 bytes that
// they span and nothing after them.
DOZU_ALWAYS_INLINE __m512i batch_keys(const uint8_t* p) {
  const __m512i bytes = _mm512_maskz_loadu_epi8((uint64_t{1} << (batch + 3)) - 1, p);
  // 128-bit lane i holds bytes 4i to 4i + 15; each of its 32-bit lanes j takes bytes 4i + j
  // to 4i + j + 2.
  const __m512i spread = _mm512_maskz_permutexvar_epi32(
      every_lane, _mm512_setr_epi32(0, 1, 2, 3, 1, 2, 3, 4, 2, 3, 4, 5, 3, 4, 5, 6), bytes);
  return _mm512_shuffle_epi8(
      spread, _mm512_set4_epi32(static_cast<int>(0x80050403), static_cast<int>(0x80040302),
                                static_cast<int>(0x80030201), static_cast<int>(0x80020100)));
}

// Links the 16 positions from p on, each to the head of its hash: the heads gathered before
// any is stored, a lane whose hash an earlier lane shares linked to the latest such lane, and
// the heads stored in lane order so that the latest position of a hash is its head. Returns the
// lanes whose links lie in their windows.
DOZU_ALWAYS_INLINE __mmask16 link_batch(trigram_chain* c, const uint8_t* in, int32_t p) {
  const __m512i keys = batch_keys(in + p);
  const __m512i hashes = _mm512_maskz_srlv_epi32(
      every_lane, _mm512_mullo_epi32(keys, _mm512_set1_epi32(static_cast<int>(2654435761u))),
      _mm512_set1_epi32(c->hash_shift));
  // Each head read as 32 bits, two bytes apart: the last head's neighbour is the first link,
  // inside the same entries.
  const __m512i low16 = _mm512_set1_epi32(0xFFFF);
  const __m512i entries =
      _mm512_and_si512(_mm512_mask_i32gather_epi32(_mm512_setzero_si512(), every_lane, hashes,
                                                   c->head, sizeof(chain_position)),
                       low16);
  const __m512i conflicts = _mm512_conflict_epi32(hashes);
  const __m512i links =
      _mm512_mask_sub_epi32(entries, _mm512_test_epi32_mask(conflicts, conflicts),
                            _mm512_set1_epi32(p + 31), _mm512_lzcnt_epi32(conflicts));
  const __m256i links16 = _mm512_maskz_cvtepi32_epi16(every_lane, links);
  batch_stores::store_links(c, p, links16);
  batch_stores::store_four_heads(c, p, _mm512_maskz_extracti32x4_epi32(0xF, hashes, 0));
  batch_stores::store_four_heads(c, p + 4, _mm512_maskz_extracti32x4_epi32(0xF, hashes, 1));
  batch_stores::store_four_heads(c, p + 8, _mm512_maskz_extracti32x4_epi32(0xF, hashes, 2));
  batch_stores::store_four_heads(c, p + 12, _mm512_maskz_extracti32x4_epi32(0xF, hashes, 3));
  const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m512i back = _mm512_and_si512(
      _mm512_sub_epi32(_mm512_add_epi32(_mm512_set1_epi32(p), lane), links), low16);
  return _mm512_cmplt_epu32_mask(_mm512_sub_epi32(back, _mm512_set1_epi32(1)),
                                 _mm512_set1_epi32(DOZU_FAR_MAX_DISTANCE));
}

// Links the span positions from p on, a batch at a time; returns the lanes whose links lie in
// their windows.
uint64_t link_span(trigram_chain* c, const uint8_t* in, int32_t p, int32_t span) {
  // A copy that the tables' stores cannot alias, so that its fields stay in registers.
  trigram_chain tables = *c;
  uint64_t near = 0;
  for (int32_t b = 0; b < span; b += batch) near |= uint64_t{link_batch(&tables, in, p + b)} << b;
  return near;
}

int32_t prove_literals(trigram_chain* c, const uint8_t* in, int32_t pos, int32_t count) {
  return prove_in_spans<batch, 4 * batch, link_span>(c, in, pos, count);
}

constexpr search_table with_batch = generic::table<ops, prove_literals>;

}  // namespace
}  // namespace dozu::avx512

DOZU_TARGET_END

namespace dozu::avx512 {

// Built for the base instruction set, as it runs on every processor.
const search_table* searches() {
  if (!__builtin_cpu_supports("avx512f") || !__builtin_cpu_supports("avx512bw")) return nullptr;
  return __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512vl")
             ? &with_batch
             : &generic::table<ops>;
}

}  // namespace dozu::avx512

#else

namespace dozu::avx512 {

const search_table* searches() {
  return nullptr;
}

}  // namespace dozu::avx512

#endif
