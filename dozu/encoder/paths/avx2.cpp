// The searches with AVX2, in vectors of 32 lanes, on x86 processors that have it.
#include "dozu/encoder/chain.h"
#include "dozu/encoder/scan.h"
#include "dozu/encoder/search.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>

// Everything from here on, the generic searches included, is built for AVX2; what scan.h
// holds was built above for the base instruction set.
DOZU_TARGET_BEGIN("avx2")

#include "dozu/encoder/paths/batch_stores.h"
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

// The chain's batch: 8 positions a step.
constexpr int32_t batch = 8;

// The trigram keys of the 8 positions from p on, one a 32-bit lane. Reads the 12 bytes from p
// on and nothing after them.
DOZU_ALWAYS_INLINE __m256i batch_keys(const uint8_t* p) {
  int32_t last;
  std::memcpy(&last, p + 8, sizeof last);
  const __m128i bytes =
      _mm_insert_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), last, 2);
  // Each 32-bit lane j takes bytes j to j + 2 of the twelve.
  return _mm256_shuffle_epi8(
      _mm256_broadcastsi128_si256(bytes),
      _mm256_setr_epi32(static_cast<int>(0x80020100), static_cast<int>(0x80030201),
                        static_cast<int>(0x80040302), static_cast<int>(0x80050403),
                        static_cast<int>(0x80060504), static_cast<int>(0x80070605),
                        static_cast<int>(0x80080706), static_cast<int>(0x80090807)));
}

// Whether two of the 8 lanes hold the same hash: each pair of lanes is some rotation of 1 to 4
// lanes apart. Rare where the batch is worth its while, so the exact links cost only then.
DOZU_ALWAYS_INLINE bool shares_a_hash(__m256i hashes) {
  __m256i same = _mm256_setzero_si256();
  for (int32_t d = 1; d <= batch / 2; ++d) {
    const __m256i rotated = _mm256_permutevar8x32_epi32(
        hashes, _mm256_and_si256(_mm256_add_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                                  _mm256_set1_epi32(d)),
                                 _mm256_set1_epi32(batch - 1)));
    same = _mm256_or_si256(same, _mm256_cmpeq_epi32(hashes, rotated));
  }
  return !_mm256_testz_si256(same, same);
}

// The links of a batch where some lanes share a hash: each such lane to the latest earlier lane
// of its hash (found by comparing the hashes with themselves shifted by each lane distance, the
// farthest first), the others as gathered.
DOZU_NOINLINE __m256i links_within_batch(__m256i hashes, __m256i links, __m256i lane,
                                         __m256i positions) {
  for (int32_t d = batch - 1; d >= 1; --d) {
    const __m256i distance = _mm256_set1_epi32(d);
    const __m256i from = _mm256_max_epi32(_mm256_sub_epi32(lane, distance), _mm256_setzero_si256());
    const __m256i shared = _mm256_and_si256(
        _mm256_cmpeq_epi32(hashes, _mm256_permutevar8x32_epi32(hashes, from)),
        _mm256_cmpgt_epi32(lane, _mm256_sub_epi32(distance, _mm256_set1_epi32(1))));
    links = _mm256_blendv_epi8(links, _mm256_sub_epi32(positions, distance), shared);
  }
  return links;
}

// Links the 8 positions from p on, each to the head of its hash: the heads gathered before any
// is stored, a lane whose hash an earlier lane shares linked to the latest such lane, and
// the heads stored in lane order so that the latest position of a hash is its head. Returns
// the lanes whose links lie in their windows.
DOZU_ALWAYS_INLINE uint32_t link_batch(trigram_chain* c, const uint8_t* in, int32_t p) {
  const __m256i hashes = _mm256_srlv_epi32(
      _mm256_mullo_epi32(batch_keys(in + p), _mm256_set1_epi32(static_cast<int>(2654435761u))),
      _mm256_set1_epi32(c->hash_shift));
  const __m256i low16 = _mm256_set1_epi32(0xFFFF);
  // Each head read as 32 bits, two bytes apart: the last head's neighbour is the first link,
  // inside the same entries.
  __m256i links = _mm256_and_si256(
      _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int*>(c->head),
                                  hashes, _mm256_set1_epi32(-1), sizeof(chain_position)),
      low16);
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i positions = _mm256_add_epi32(_mm256_set1_epi32(p), lane);
  if (shares_a_hash(hashes)) [[unlikely]]
    links = links_within_batch(hashes, links, lane, positions);
  links = _mm256_and_si256(links, low16);
  const __m128i links16 =
      _mm_packus_epi32(_mm256_castsi256_si128(links), _mm256_extracti128_si256(links, 1));
  batch_stores::store_links(c, p, links16);
  batch_stores::store_four_heads(c, p, _mm256_castsi256_si128(hashes));
  batch_stores::store_four_heads(c, p + 4, _mm256_extracti128_si256(hashes, 1));
  const __m256i back = _mm256_and_si256(_mm256_sub_epi32(positions, links), low16);
  const __m256i near =
      _mm256_and_si256(_mm256_cmpgt_epi32(back, _mm256_setzero_si256()),
                       _mm256_cmpgt_epi32(_mm256_set1_epi32(DOZU_FAR_MAX_DISTANCE + 1), back));
  return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(near)));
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
  return prove_in_spans<2 * batch, 8 * batch, link_span>(c, in, pos, count);
}

constexpr search_table with_batch = generic::table<ops, prove_literals>;

}  // namespace
}  // namespace dozu::avx2

DOZU_TARGET_END

// Built for the base instruction set, as it runs on every processor.
namespace dozu::avx2 {

const search_table* searches() {
  return __builtin_cpu_supports("avx2") ? &with_batch : nullptr;
}

}  // namespace dozu::avx2

#else

namespace dozu::avx2 {

const search_table* searches() {
  return nullptr;
}

}  // namespace dozu::avx2

#endif
