// The fast loop, written once over a path's copies: whole token groups while both positions are
// far enough from their ends that no check per byte is needed, copying in words and vectors
// with a little slack beyond each token.
//
// A path's source file includes fast_shared.h first, then switches to its instruction set,
// includes this file, and instantiates decode_fast with its operations in its own namespace.
// Everything here is a template of those operations, so nothing built here for one instruction
// set can stand in for the code of another.
//
// The operations V of a path:
//   store_width                  the widest store of copy_near, which writes less than that
//                                many bytes past the match's end
//   run_groups                   groups of eight literals that copy_literal_run takes
//   copy_literal_run(to, p)      whether the run_groups groups from p on are all literals
//                                (their token-flag bytes 0), and if so their literals as
//                                8 * run_groups bytes at to; otherwise it may have written those
//                                bytes as scratch. Reads no byte at or past
//                                p + run_groups * literal_group_input; may read the byte
//                                before p, and write scratch up to store_width bytes past
//                                the 8 * run_groups
//   copy_near(to, d, length)     a near match: reads only the d bytes before to
#ifndef DOZU_DECODER_FAST_LOOP_H
#define DOZU_DECODER_FAST_LOOP_H

#ifndef DOZU_DECODER_FAST_SHARED_H
#error "include dozu/decoder/fast_shared.h before the path's instruction set is switched on"
#endif

// Included before the switch, as checked above; named here for what this file uses.
#include "dozu/decoder/fast_shared.h"

namespace dozu::fast {

// Room for a whole group of short tokens from one group's start, slack of the last one included.
template <class V>
constexpr int32_t token_room = short_match_max + V::store_width;
template <class V>
constexpr int32_t output_room = int32_t{token_room<V>} * tokens_per_group;

template <class V>
constexpr int32_t run_input = int32_t{V::run_groups} * literal_group_input;

// Whether the run_groups groups from p on are all literals: their token-flag bytes are 0.
template <class V>
bool run_of_literals(const uint8_t* p) {
  uint32_t flags = 0;
  for (int32_t g = 0; g < V::run_groups; ++g) flags |= p[g * literal_group_input];
  return flags == 0;
}

// After a group of literals: further groups of literals, each its token-flag byte and eight
// literals, several at a step while the input holds them. A group of literals uses no form
// flag, so after the first the form word is never empty and no form-flag byte stands between.
template <class V>
void copy_literal_groups_after(const uint8_t** ip_at, uint8_t** op_at, const uint8_t* in_end,
                               const uint8_t* in_last_group, const uint8_t* out_last_group) {
  const uint8_t* ip = *ip_at;
  uint8_t* op = *op_at;
  while (in_end - ip >= run_input<V> && op <= out_last_group && V::copy_literal_run(op, ip)) {
    ip += run_input<V>;
    op += V::run_groups * literal_word;
  }
  while (ip <= in_last_group && op <= out_last_group && ip[0] == 0) {
    copy_word(op, ip + 1);
    ip += literal_group_input;
    op += literal_word;
  }
  *ip_at = ip;
  *op_at = op;
}

// Runs whole token groups while the room checks at each group's start cover everything in it.
// Leaves the state where the careful loop can go on; false for a distance beyond the output.
template <class V>
bool decode_fast(const uint8_t* in, int32_t in_len, uint8_t* out, int32_t out_cap,
                 decoder_state* s) {
  if (in_len - s->ip < fast_input_room || out_cap - s->op < output_room<V>) return true;
  // An output in the lowest addresses (possible in a WebAssembly memory) is left to the careful
  // loop, whose distance test cannot wrap.
  if (!output_far_from_zero(out)) [[unlikely]]
    return true;
  const uint8_t* ip = in + s->ip;
  uint8_t* op = out + s->op;
  const uint8_t* const in_end = in + in_len;
  const uint8_t* const in_last_group = in_end - fast_input_room;
  uint8_t* const out_last_group = out + (out_cap - output_room<V>);
  uint8_t* const out_end = out + out_cap;
  uint32_t form_flags = s->form_flags;
  uint32_t token_flags = flag_word_empty;
  while (ip <= in_last_group && op <= out_last_group) {
    const uint32_t raw_flags = *ip++;
    refill_form_flags(&ip, &form_flags, true);
    if (raw_flags == 0) [[unlikely]] {
      // Eight literals, common in data that does not compress: one word, no bits to count.
      // Such groups come in runs, and the run stays in a loop of its own, out of the way of the
      // loop that text takes.
      copy_word(op, ip);
      ip += literal_word;
      op += literal_word;
      copy_literal_groups_after<V>(&ip, &op, in_end, in_last_group, out_last_group);
      continue;
    }
    token_flags = raw_flags | flag_word_marker;
    // The group's end by a count of its matches: the branch waits on one decrement, not on the
    // chain of flag shifts, and so costs less when it misses, as it does once a group.
    // Paths without the population count instruction take the table, not a library call.
    int matches_left = V::has_popcount ? std::popcount(raw_flags) : set_bits_in_byte[raw_flags];
    for (;;) {
      // All literals up to the next match (or the group's end) in one word; the count comes from
      // the flag bits at once instead of one branch per bit (never of zero: the marker stays).
      const size_t literals = static_cast<unsigned>(__builtin_ctz(token_flags));
      copy_word(op, ip);
      ip += literals;
      op += literals;
      token_flags >>= literals;
      if (matches_left-- == 0) break;

      token_flags >>= 1;
      const bool is_near = form_flags & 1;
      form_flags >>= 1;
      const uint8_t first = ip[0];
      const uint8_t second = ip[1];
      ip += 2;
      // Each kind takes its fields on its own side of the one branch on the kind.
      if (!is_near) [[likely]] {
        const far_first_byte f = far_parts.of[first];
        const uint32_t distance = uint32_t{f.distance} + second;
        if (reaches_before(out, op, distance)) [[unlikely]]
          return false;
        copy_far(op, op - distance);
        op += f.length;
      } else {
        const match_fields m = near_match_fields(first, second);
        if (reaches_before(out, op, static_cast<uint32_t>(m.distance))) [[unlikely]]
          return false;
        if (m.length > short_match_max && out_end - op - m.length < output_room<V>) [[unlikely]] {
          // Too near the end for slack: the exact copy, cut at the capacity, and the careful
          // loop takes over mid-group.
          const int32_t length =
              static_cast<int32_t>(out_end - op < m.length ? out_end - op : m.length);
          copy_match_exact(op, m.distance, length);
          hand_off(s, in, ip, out, op + length, token_flags, form_flags);
          return true;
        }
        // A long match needs room for itself and still for the rest of the group.
        V::copy_near(op, m.distance, m.length);
        op += static_cast<uint32_t>(m.length);
      }
      // A used-up form-flag byte is followed by the next one only before another token of this
      // group.
      refill_form_flags(&ip, &form_flags, token_flags != flag_word_empty);
    }
  }
  hand_off(s, in, ip, out, op, token_flags, form_flags);
  return true;
}

}  // namespace dozu::fast

#endif
