// What every path's fast loop shares, built for the base instruction set: the room checks that
// let a whole token group go without a check per byte, the pattern table of near matches, and
// the copies that need no vectors.
//
// A path's source file includes this file first, then switches to its instruction set and
// includes fast_loop.h, so that nothing here is built for one instruction set and
// called from the code of another.
#ifndef DOZU_DECODER_FAST_SHARED_H
#define DOZU_DECODER_FAST_SHARED_H

#include <bit>
#include <cstdint>
#include <cstring>

#include "dozu/common/compiler.h"
#include "dozu/common/match_form.h"
#include "dozu/common/set_bits.h"
#include "dozu/decoder/fast_paths.h"
#include "dozu/dozu.h"

namespace dozu::fast {

// Match copies move at least this many bytes at a time, literals one word.
constexpr int32_t chunk = 16;
constexpr int32_t literal_word = 8;
constexpr int32_t tokens_per_group = DOZU_TOKENS_PER_FLAG_BYTE;
constexpr int32_t match_bytes = 2;
static_assert(literal_word >= tokens_per_group, "one word holds the literals of a group");

// A token group reads at most its token-flag byte, one form-flag byte (eight matches use up at
// most one) and eight matches. The literal word read goes furthest after eight matches, where
// the group's end shows as a count of no literals: one word after all of that.
constexpr int32_t group_flag_bytes = 2;
constexpr int32_t fast_input_room =
    group_flag_bytes + tokens_per_group * match_bytes + literal_word;
// A group of eight literals is its token-flag byte and one word.
constexpr int32_t literal_group_input = 1 + literal_word;
// A near match of up to this length goes without its own output check: with the slack of the
// path's widest store it writes at most the path's token room from its start.
constexpr int32_t short_match_max = 48;
// A far match is copied as three chunks whatever its length.
constexpr int32_t far_copy = 3 * chunk;
static_assert(DOZU_FAR_MAX_LENGTH <= far_copy && far_copy <= short_match_max + chunk,
              "three chunks hold any far match, within a token's room");

// pattern_table.index[d][i] = i % d: the first 32 bytes of a match at distance d, as offsets
// into the d bytes before it.
constexpr int32_t pattern_width = 2 * chunk;
struct pattern_table {
  alignas(pattern_width) uint8_t index[DOZU_NEAR_MAX_DISTANCE + 1][pattern_width];
  uint8_t step[DOZU_NEAR_MAX_DISTANCE + 1];       // the largest multiple of d within one chunk
  uint8_t wide_step[DOZU_NEAR_MAX_DISTANCE + 1];  // and within two
};

constexpr pattern_table make_pattern_table() {
  pattern_table t{};
  for (int d = 1; d <= DOZU_NEAR_MAX_DISTANCE; ++d) {
    for (int i = 0; i < pattern_width; ++i) t.index[d][i] = static_cast<uint8_t>(i % d);
    t.step[d] = static_cast<uint8_t>(chunk - chunk % d);
    t.wide_step[d] = static_cast<uint8_t>(pattern_width - pattern_width % d);
  }
  return t;
}

constexpr pattern_table patterns = make_pattern_table();

// What a far match's first byte says: its length, and its distance but for the second byte's
// part. A load in place of the shifts and masks, which are more instructions on every match.
struct far_first_byte {
  uint16_t distance;
  uint16_t length;
};

struct far_first_bytes {
  far_first_byte of[256];
};

constexpr far_first_bytes make_far_first_bytes() {
  far_first_bytes t{};
  for (int b = 0; b < 256; ++b) {
    const match_fields m = far_match_fields(static_cast<uint8_t>(b), 0);
    t.of[b] = {static_cast<uint16_t>(m.distance), static_cast<uint16_t>(m.length)};
  }
  return t;
}

constexpr far_first_bytes far_parts = make_far_first_bytes();

// Whether a match at op reaches before the output's first byte; as addresses, which the copy's
// source needs anyway. Exact only where no distance wraps below address 0, which
// output_far_from_zero checks once a call.
inline bool reaches_before(const uint8_t* out, const uint8_t* op, uint32_t distance) {
  return reinterpret_cast<uintptr_t>(op) - distance < reinterpret_cast<uintptr_t>(out);
}

inline bool output_far_from_zero(const uint8_t* out) {
  return reinterpret_cast<uintptr_t>(out) >= DOZU_FAR_MAX_DISTANCE;
}

inline void copy_word(uint8_t* to, const uint8_t* from) {
  std::memcpy(to, from, literal_word);
}

inline void copy_chunk(uint8_t* to, const uint8_t* from) {
  std::memcpy(to, from, chunk);
}

// Appends a far match (distance 17 or more, length 34 at most) chunk after chunk from the
// lowest: each chunk is read wholly from bytes already final, so the result is the byte loop's.
// Always three chunks: where far matches of one chunk and of more mix, as in markup and
// records, a branch on the length misses more than two stores cost; only an input decoded
// over and over lets the predictor learn it. A wider chunk would read bytes not yet final at
// distances below it.
inline void copy_far(uint8_t* to, const uint8_t* from) {
  copy_chunk(to, from);
  copy_chunk(to + chunk, from + chunk);
  copy_chunk(to + 2 * chunk, from + 2 * chunk);
}

// Exactly `length` bytes, one at a time from the lowest, as the format defines a match.
inline void copy_match_exact(uint8_t* to, int32_t distance, int32_t length) {
  const uint8_t* from = to - distance;
  for (int32_t i = 0; i < length; ++i) to[i] = from[i];
}

// A new form-flag byte when the last is used up; the byte at ip is always readable in the fast
// loop. Written as a choice, which compilers may make a branch: a mask instead would put this
// load into the chain of input positions, and it measured slower than the branch's misses.
inline void refill_form_flags(const uint8_t** ip, uint32_t* form_flags, bool more_tokens) {
  const bool empty = *form_flags == flag_word_empty && more_tokens;
  const uint32_t next = **ip | flag_word_marker;
  *form_flags = empty ? next : *form_flags;
  *ip += empty;
}

// The one place where a fast loop leaves its state to the careful loop.
inline void hand_off(decoder_state* s, const uint8_t* in, const uint8_t* ip, const uint8_t* out,
                     const uint8_t* op, uint32_t token_flags, uint32_t form_flags) {
  s->ip = static_cast<int32_t>(ip - in);
  s->op = static_cast<int32_t>(op - out);
  s->token_flags = token_flags;
  s->form_flags = form_flags;
}

}  // namespace dozu::fast

#endif
