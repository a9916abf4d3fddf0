// What every search path shares: the state of one search, the exact length of one candidate and
// the rule that decides whether it wins. The paths differ only in how they find candidates.
// Every path's source file includes this before it switches to its own instruction set, so that
// these functions are built for the base instruction set wherever they stand.
#ifndef DOZU_ENCODER_SCAN_H
#define DOZU_ENCODER_SCAN_H

#include <bit>
#include <cstdint>
#include <cstring>

#include "dozu/common/compiler.h"
#include "dozu/dozu.h"
#include "dozu/encoder/search.h"

namespace dozu {

// A candidate matters only from this length on; shorter ones all mean "send a literal".
constexpr int32_t scan_length_floor = DOZU_MIN_MATCH - 1;
// The nearest candidates are scanned in blocks of this many start positions.
constexpr int32_t scan_block = 64;

struct match_scan {
  const uint8_t* in;
  int32_t pos;
  int32_t limit;      // min(n - pos, DOZU_ENCODER_MAX_MATCH)
  int32_t far_limit;  // min(limit, DOZU_FAR_MAX_LENGTH): what a far candidate can reach
  int32_t lowest;     // the farthest start position in reach
  match best;         // best.length starts at the floor, so a winner has at least 3 bytes
};

// The farthest start position in reach of pos.
static inline int32_t window_lowest(int32_t pos) {
  return pos < DOZU_FAR_MAX_DISTANCE ? 0 : pos - DOZU_FAR_MAX_DISTANCE;
}

static inline match_scan start_match_scan(const uint8_t* in, int32_t pos, int32_t n) {
  match_scan s;
  s.in = in;
  s.pos = pos;
  s.limit = n - pos < DOZU_ENCODER_MAX_MATCH ? n - pos : DOZU_ENCODER_MAX_MATCH;
  s.far_limit = s.limit < DOZU_FAR_MAX_LENGTH ? s.limit : DOZU_FAR_MAX_LENGTH;
  s.lowest = window_lowest(pos);
  s.best = {scan_length_floor, 0};
  return s;
}

static inline match finish_match_scan(const match_scan& s) {
  return s.best.distance == 0 ? literal_token : s.best;
}

// Index of the first differing byte in the XOR of two words loaded from memory in the same way.
static inline int32_t first_differing_byte(uint64_t diff) {
  if constexpr (std::endian::native == std::endian::little) {
    return std::countr_zero(diff) >> 3;
  } else if constexpr (std::endian::native == std::endian::big) {
    return std::countl_zero(diff) >> 3;
  } else {
    uint8_t b[8];
    std::memcpy(b, &diff, 8);
    int32_t i = 0;
    while (b[i] == 0) ++i;
    return i;
  }
}

// Leading bytes on which a and b agree, at most limit; reads nothing at or past a or b + limit.
static inline int32_t common_length(const uint8_t* a, const uint8_t* b, int32_t limit) {
  int32_t length = 0;
  while (limit - length >= 8) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, a + length, 8);
    std::memcpy(&y, b + length, 8);
    if (x != y) return length + first_differing_byte(x ^ y);
    length += 8;
  }
  while (length < limit && a[length] == b[length]) ++length;
  return length;
}

// Weighs the candidate starting at k, given that no nearer candidate is left unweighed: it wins
// only with a strictly greater capped length. True when no farther candidate can win any more:
// a near one reached the limit, or a far one (or anything before the far ones) reached what a
// far candidate can reach, since a farther candidate would at best tie and ties go to the nearer.
static inline bool weigh_candidate(match_scan* s, int32_t k) {
  const int32_t distance = s->pos - k;
  const bool is_near = distance <= DOZU_NEAR_MAX_DISTANCE;
  if (!is_near && s->best.length >= s->far_limit) return true;
  const uint8_t* here = s->in + s->pos;
  const uint8_t* there = s->in + k;
  // best.length < limit here, so both bytes lie before n; a winner must agree on this one too.
  DOZU_ASSERT(s->best.length < s->limit && k < s->pos && k >= s->lowest);
  if (there[s->best.length] != here[s->best.length]) return false;
  const int32_t reach = is_near ? s->limit : s->far_limit;
  const int32_t length = common_length(there, here, reach);
  // Whether a hit improves is close to a coin toss: selects, not a branch. A length that
  // reaches reach is always an improvement, since the search would be over otherwise.
  const bool better = length > s->best.length;
  s->best.distance = better ? distance : s->best.distance;
  s->best.length = better ? length : s->best.length;
  return length >= reach;
}

// Weighs the candidates at block + j for the bits j set in hits, the highest (nearest) first.
static inline bool weigh_hits(match_scan* s, int32_t block, uint64_t hits) {
  while (hits != 0) {
    const int32_t j = 63 - std::countl_zero(hits);
    if (weigh_candidate(s, block + j)) return true;
    hits ^= uint64_t{1} << j;
  }
  return false;
}

// Weighs the start positions from high down to low (inclusive), nearest first, one by one. A
// candidate must agree on its first two bytes; both sides load them the same way, so the pair
// compare holds on either byte order.
static inline bool scan_one_by_one(match_scan* s, int32_t high, int32_t low) {
  uint16_t head;
  std::memcpy(&head, s->in + s->pos, 2);
  for (int32_t k = high; k >= low; --k) {
    uint16_t pair;
    std::memcpy(&pair, s->in + k, 2);
    if (pair == head && weigh_candidate(s, k)) return true;
  }
  return false;
}

}  // namespace dozu

#endif
