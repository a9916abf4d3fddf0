// How tokens become the token stream: flag-byte slots reserved ahead, where dozu.h says each
// flag byte stands, and filled on close, as the one-thread call lays its tokens out while it
// finds them; the match bytes and the short copies serve the parallel call's pieces too.
#ifndef DOZU_ENCODER_LAYOUT_H
#define DOZU_ENCODER_LAYOUT_H

#include <cstdint>
#include <cstring>

#include "dozu/common/compiler.h"
#include "dozu/common/match_form.h"
#include "dozu/dozu.h"
#include "dozu/encoder/search.h"

namespace dozu {

struct flag_group {
  int64_t slot;  // output offset of the flag byte
  uint8_t value;
  int32_t count;
};

struct stream_layout {
  flag_group tokens;
  flag_group forms;
  // The form group closed with the eighth token of its token group: its successor's slot goes
  // behind the next token-flag slot.
  bool form_slot_waiting;
  int64_t w;  // the write position
};

// A stream opens with a token-flag slot and a form-flag slot, before its first token.
constexpr stream_layout open_stream_layout() {
  return {{0, 0, 0}, {1, 0, 0}, false, 2};
}

// Whether every write is checked against a ceiling on the stream's length: only where the
// largest stream the input can give would pass it, so that the calls on any input whose stream
// is sure to fit pay nothing for the checks.
enum class stream_room { unchecked, checked };

DOZU_ALWAYS_INLINE void put_match(uint8_t* out, match m) {
  if (m.distance <= DOZU_NEAR_MAX_DISTANCE) {
    dozu::put_near_match(out, m.distance, m.length);
  } else {
    dozu::put_far_match(out, m.distance, m.length);
  }
}

// Closes the token group once it holds its eighth token, and reserves the next slot while input
// remains.
DOZU_ALWAYS_INLINE int64_t close_full_token_group(flag_group* tokens, uint8_t* out, int64_t w,
                                                  bool input_remains) {
  if (tokens->count == DOZU_TOKENS_PER_FLAG_BYTE) {
    out[tokens->slot] = tokens->value;
    if (input_remains) *tokens = {w++, 0, 0};
  }
  return w;
}

// Copies count bytes, at most a group's 8, in pieces of fixed size: a copy of variable length
// would call the library's memcpy for every group of a long run of literals.
DOZU_ALWAYS_INLINE void copy_few(uint8_t* to, const uint8_t* from, int32_t count) {
  static_assert(DOZU_TOKENS_PER_FLAG_BYTE == 8);
  DOZU_ASSERT(count >= 0 && count <= DOZU_TOKENS_PER_FLAG_BYTE);
  if (count == DOZU_TOKENS_PER_FLAG_BYTE) {
    std::memcpy(to, from, DOZU_TOKENS_PER_FLAG_BYTE);
    return;
  }
  if (count & 4) {
    std::memcpy(to, from, 4);
    to += 4;
    from += 4;
  }
  if (count & 2) {
    std::memcpy(to, from, 2);
    to += 2;
    from += 2;
  }
  if (count & 1) *to = *from;
}

// Lays out the literals from in + pos on up to the end of the open group, and then whole groups
// while more literals follow: each closes with flag byte 0 after its eight bytes, and the next
// group's slot follows. Runs of literals in data that does not compress are thousands long, and
// here each group costs two stores, without the general step's tests. Leaves at least one literal.
DOZU_NOINLINE inline void put_literal_groups(stream_layout* s, const uint8_t* in, int32_t* pos,
                                             int32_t* count, uint8_t* out) {
  constexpr int32_t group = DOZU_TOKENS_PER_FLAG_BYTE;
  DOZU_ASSERT(*count > 2 * group && s->tokens.count < group);
  int32_t p = *pos;
  int32_t left = *count;
  int64_t w = s->w;
  // The open group, filled up: a literal adds nothing to its flag byte.
  const int32_t fill = group - s->tokens.count;
  copy_few(out + w, in + p, fill);
  out[s->tokens.slot] = s->tokens.value;
  w += fill;
  p += fill;
  left -= fill;
  int64_t slot = w++;
  for (; left > group; left -= group, p += group) {
    out[slot] = 0;
    std::memcpy(out + w, in + p, group);
    slot = w + group;
    w = slot + 1;
  }
  s->tokens = {slot, 0, 0};
  s->w = w;
  *pos = p;
  *count = left;
}

// Lays out count literals from in + pos on, with the token-flag slots among them that a literal
// at a time would reserve. The open token group has room for at least one more token.
DOZU_ALWAYS_INLINE void put_literals(stream_layout* s, const uint8_t* in, int32_t pos,
                                     int32_t count, int32_t in_len, uint8_t* out) {
  if (count == 1) [[likely]] {
    out[s->w++] = in[pos];
    ++s->tokens.count;
    s->w = close_full_token_group(&s->tokens, out, s->w, pos + 1 < in_len);
    return;
  }
  // Out of line: it keeps the finder's loop, which lays out most tokens, as small as before.
  if (count > 2 * DOZU_TOKENS_PER_FLAG_BYTE) [[unlikely]]
    put_literal_groups(s, in, &pos, &count, out);
  while (count > 0) {
    const int32_t room = DOZU_TOKENS_PER_FLAG_BYTE - s->tokens.count;
    const int32_t k = count < room ? count : room;
    copy_few(out + s->w, in + pos, k);
    s->w += k;
    pos += k;
    count -= k;
    s->tokens.count += k;
    s->w = close_full_token_group(&s->tokens, out, s->w, pos < in_len);
  }
}

// How many literals put_literals can lay out within room bytes, at least one where room allows
// a byte: each takes its byte, and a slot for every group that they close.
constexpr int32_t literals_that_fit(int64_t room) {
  const int64_t fit = (room - 1) * DOZU_TOKENS_PER_FLAG_BYTE / (DOZU_TOKENS_PER_FLAG_BYTE + 1);
  return fit < 1 ? 1 : fit > INT32_MAX ? INT32_MAX : static_cast<int32_t>(fit);
}

// Lays out a match, with the slots that its groups' closing reserves while input remains; false,
// where room is checked, when the stream would pass max_out.
template <stream_room room>
DOZU_ALWAYS_INLINE bool put_match_token(stream_layout* s, match m, bool input_remains, uint8_t* out,
                                        int64_t max_out) {
  constexpr bool checked = room == stream_room::checked;
  if (checked && s->w + 2 > max_out) return false;
  put_match(out + s->w, m);
  s->w += 2;
  s->tokens.value |= static_cast<uint8_t>(1u << s->tokens.count);
  if (m.distance <= DOZU_NEAR_MAX_DISTANCE)
    s->forms.value |= static_cast<uint8_t>(1u << s->forms.count);
  ++s->forms.count;
  ++s->tokens.count;
  // Each slot is reserved only while a token will follow it, so the stream never ends in one.
  if (s->forms.count == DOZU_MATCHES_PER_FLAG_BYTE) {
    out[s->forms.slot] = s->forms.value;
    if (s->tokens.count == DOZU_TOKENS_PER_FLAG_BYTE) {
      s->form_slot_waiting = true;
    } else if (input_remains) {
      if (checked && s->w + 1 > max_out) return false;
      s->forms = {s->w++, 0, 0};
    }
  }
  if (s->tokens.count == DOZU_TOKENS_PER_FLAG_BYTE) {
    out[s->tokens.slot] = s->tokens.value;
    if (input_remains) {
      if (checked && s->w + (s->form_slot_waiting ? 2 : 1) > max_out) return false;
      s->tokens = {s->w++, 0, 0};
      if (s->form_slot_waiting) s->forms = {s->w++, 0, 0};
    }
    s->form_slot_waiting = false;
  }
  return true;
}

// Stores the open groups' flag bytes and gives the stream's length. Storing a group that is
// already closed writes the same byte again.
DOZU_ALWAYS_INLINE int64_t close_stream_layout(const stream_layout* s, uint8_t* out) {
  out[s->tokens.slot] = s->tokens.value;
  out[s->forms.slot] = s->forms.value;
  return s->w;
}

}  // namespace dozu

#endif
