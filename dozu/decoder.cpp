// Turns a token stream back into bytes, never reading or writing outside the caller's buffers.
//
// Two loops share one state. The fast loop runs whole token groups while both positions are far
// enough from their ends that no single check per byte is needed, and copies in words with a
// little slack beyond each token. The careful loop finishes the stream one token at a time with
// every bound tested, exactly as the format reads.
#include <bit>
#include <cstring>

#include "dozu/dozu.h"
#include "dozu/match_form.h"

namespace {

using dozu::flag_word_empty;
using dozu::flag_word_marker;
using match = dozu::match_fields;

// Match copies move this many bytes at a time, literals one word.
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
// A match of up to this length goes without its own output check: with the chunk of slack it
// writes at most fast_token_room bytes from its start.
constexpr int32_t short_match_max = 48;
constexpr int32_t fast_token_room = short_match_max + chunk;
// A far match is copied as three chunks whatever its length.
constexpr int32_t far_copy = 3 * chunk;
static_assert(DOZU_FAR_MAX_LENGTH <= far_copy && far_copy <= fast_token_room,
              "three chunks hold any far match, within a token's room");
static_assert(literal_word <= fast_token_room, "a literal word's slack is within a token's room");
// Room for a whole group of short tokens, slack of the last one included.
constexpr int32_t fast_output_room = tokens_per_group * fast_token_room;

struct decoder_state {
  int32_t ip;
  int32_t op;
  uint32_t token_flags;
  uint32_t form_flags;
};

match read_match(const uint8_t* at, bool is_near) {
  return dozu::match_fields_of(at[0], at[1], is_near);
}

void copy_word(uint8_t* to, const uint8_t* from) {
  std::memcpy(to, from, literal_word);
}

void copy_chunk(uint8_t* to, const uint8_t* from) {
  std::memcpy(to, from, chunk);
}

// pattern_index[d][i] = i % d: the first chunk of a match at distance d below one chunk.
struct pattern_table {
  uint8_t index[chunk][chunk];
  uint8_t step[chunk];  // the largest multiple of d within one chunk
};

constexpr pattern_table make_pattern_table() {
  pattern_table t{};
  for (int d = 1; d < chunk; ++d) {
    for (int i = 0; i < chunk; ++i) t.index[d][i] = static_cast<uint8_t>(i % d);
    t.step[d] = static_cast<uint8_t>(chunk - chunk % d);
  }
  return t;
}

constexpr pattern_table patterns = make_pattern_table();

// Appends a far match (distance 17 or more, length 34 at most) chunk after chunk from the
// lowest: each chunk is read wholly from bytes already final, so the result is the byte loop's.
// Always far_copy bytes: a third chunk costs less than a branch on the length, which text and
// markup leave to chance.
void copy_far(uint8_t* to, int32_t distance) {
  const uint8_t* from = to - distance;
  copy_chunk(to, from);
  copy_chunk(to + chunk, from + chunk);
  copy_chunk(to + 2 * chunk, from + 2 * chunk);
}

// Appends a near match (distance 1 to 16). The output repeats its last `distance` bytes, so one
// chunk of that repetition, stored at every multiple of the distance, is the byte loop's result;
// at distance 16 that chunk is simply the one before. Reads only the distance bytes before `to`;
// may write up to a chunk past the match.
void copy_near(uint8_t* to, int32_t distance, int32_t length) {
  const uint8_t* from = to - distance;
  if (distance == chunk) {
    for (int32_t k = 0; k < length; k += chunk) copy_chunk(to + k, from + k);
    return;
  }
  const uint8_t* index = patterns.index[distance];
  uint8_t pattern[chunk];
  for (int i = 0; i < chunk; ++i) pattern[i] = from[index[i]];
  const int32_t step = patterns.step[distance];
  for (int32_t k = 0; k < length; k += step) std::memcpy(to + k, pattern, chunk);
}

// Exactly `length` bytes, one at a time from the lowest, as the format defines a match.
void copy_match_exact(uint8_t* to, int32_t distance, int32_t length) {
  const uint8_t* from = to - distance;
  for (int32_t i = 0; i < length; ++i) to[i] = from[i];
}

// A new form-flag byte when the last is used up. Without a branch, since that happens after
// every eighth match with no pattern a predictor could learn; the byte at ip is always readable
// in the fast loop.
void refill_form_flags(const uint8_t** ip, uint32_t* form_flags, bool more_tokens) {
  const bool empty = *form_flags == flag_word_empty && more_tokens;
  const uint32_t next = **ip | flag_word_marker;
  *form_flags = empty ? next : *form_flags;
  *ip += empty;
}

// Runs whole token groups while the room checks at each group's start cover everything in it.
// Leaves the state where the careful loop can go on; false for a distance beyond the output.
bool decode_fast(const uint8_t* in, int32_t in_len, uint8_t* out, int32_t out_cap,
                 decoder_state* s) {
  if (in_len - s->ip < fast_input_room || out_cap - s->op < fast_output_room) return true;
  const uint8_t* ip = in + s->ip;
  uint8_t* op = out + s->op;
  const uint8_t* const in_last_group = in + (in_len - fast_input_room);
  uint8_t* const out_last_group = out + (out_cap - fast_output_room);
  uint8_t* const out_end = out + out_cap;
  uint32_t form_flags = s->form_flags;
  uint32_t token_flags = flag_word_empty;
  while (ip <= in_last_group && op <= out_last_group) {
    const uint32_t raw_flags = *ip++;
    refill_form_flags(&ip, &form_flags, true);
    if (raw_flags == 0) [[unlikely]] {
      // Eight literals, common in data that does not compress: one word, no bits to count.
      // Such groups come in runs, and the run stays in a loop of its own, out of the way of the
      // loop that text takes. A group of literals uses no form flag, so after the first the form
      // word is never empty and each further group is its token-flag byte and eight literals.
      copy_word(op, ip);
      ip += literal_word;
      op += literal_word;
      while (ip <= in_last_group && op <= out_last_group && ip[0] == 0) {
        copy_word(op, ip + 1);
        ip += 1 + literal_word;
        op += literal_word;
      }
      continue;
    }
    token_flags = raw_flags | flag_word_marker;
    for (;;) {
      // All literals up to the next match (or the group's end) in one word; the count comes from
      // the flag bits at once instead of one branch per bit.
      const int literals = std::countr_zero(token_flags);
      copy_word(op, ip);
      ip += literals;
      op += literals;
      token_flags >>= literals;
      if (token_flags == flag_word_empty) break;

      token_flags >>= 1;
      const bool is_near = form_flags & 1;
      form_flags >>= 1;
      const match m = read_match(ip, is_near);
      ip += 2;
      if (m.distance > op - out) [[unlikely]]
        return false;
      if (!is_near) [[likely]] {
        copy_far(op, m.distance);
      } else if (m.length <= short_match_max || out_end - op - m.length >= fast_output_room) {
        // A long match needs room for itself and still for the rest of the group.
        copy_near(op, m.distance, m.length);
      } else {
        // Too near the end for slack: the exact copy, cut at the capacity, and the careful loop
        // takes over mid-group.
        const int32_t length =
            static_cast<int32_t>(out_end - op < m.length ? out_end - op : m.length);
        copy_match_exact(op, m.distance, length);
        s->ip = static_cast<int32_t>(ip - in);
        s->op = static_cast<int32_t>(op + length - out);
        s->token_flags = token_flags;
        s->form_flags = form_flags;
        return true;
      }
      op += m.length;
      // The group's end shows at the next literal count; a used-up form-flag byte is followed by
      // the next one only before another token of this group.
      refill_form_flags(&ip, &form_flags, token_flags != flag_word_empty);
    }
  }
  s->ip = static_cast<int32_t>(ip - in);
  s->op = static_cast<int32_t>(op - out);
  s->token_flags = token_flags;
  s->form_flags = form_flags;
  return true;
}

// The rest of the stream one token at a time, every read and write checked first.
int32_t decode_careful(const uint8_t* in, int32_t in_len, uint8_t* out, int32_t out_cap,
                       decoder_state s) {
  while (s.op < out_cap) {
    if (s.token_flags == flag_word_empty) {
      if (s.ip >= in_len) break;
      s.token_flags = in[s.ip++] | flag_word_marker;
    }
    if (s.form_flags == flag_word_empty) {
      if (s.ip >= in_len) break;
      s.form_flags = in[s.ip++] | flag_word_marker;
    }
    // A stream that ends before its next token ends decoding with what has been written.
    if (s.ip >= in_len) break;
    const bool is_match = s.token_flags & 1;
    s.token_flags >>= 1;
    if (!is_match) {
      out[s.op++] = in[s.ip++];
      continue;
    }
    if (in_len - s.ip < 2) break;
    const match m = read_match(in + s.ip, s.form_flags & 1);
    s.form_flags >>= 1;
    s.ip += 2;
    if (m.distance > s.op) return -1;
    const int32_t length = m.length < out_cap - s.op ? m.length : out_cap - s.op;
    copy_match_exact(out + s.op, m.distance, length);
    s.op += length;
  }
  return s.op;
}

}  // namespace

extern "C" int32_t da_dazu_decompress(const uint8_t* in, int32_t in_len, uint8_t* out,
                                      int32_t out_cap) {
  if (in_len <= 0 || out_cap <= 0) return 0;
  decoder_state s{0, 0, flag_word_empty, flag_word_empty};
  if (!decode_fast(in, in_len, out, out_cap, &s)) return -1;
  return decode_careful(in, in_len, out, out_cap, s);
}
