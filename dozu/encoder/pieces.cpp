// A piece's parse into its tokens' stream bytes, and their layout from any point of the stream.
#include "dozu/encoder/pieces.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "dozu/common/compiler.h"
#include "dozu/common/match_form.h"
#include "dozu/common/set_bits.h"
#include "dozu/dozu.h"
#include "dozu/encoder/finder.h"
#include "dozu/encoder/layout.h"

namespace dozu {
namespace {

bool bit_of(const uint64_t* words, int64_t i) {
  return (words[i >> 6] >> (i & 63)) & 1;
}

// count bits (at most 8) of the words from bit i on, the first in bit 0.
uint32_t bits_at(const uint64_t* words, int64_t i, int32_t count) {
  const int32_t shift = static_cast<int32_t>(i & 63);
  uint64_t v = words[i >> 6] >> shift;
  if (shift + count > 64) v |= words[(i >> 6) + 1] << (64 - shift);
  return static_cast<uint32_t>(v) & ((1u << count) - 1);
}

// Copies count bytes, 1 to 16, in two fixed-size pieces that may overlap, and no byte past them.
void copy_up_to_16(uint8_t* to, const uint8_t* from, int32_t count) {
  DOZU_ASSERT(count >= 1 && count <= 16);
  if (count >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + count - 8, from + count - 8, 8);
  } else if (count >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + count - 4, from + count - 4, 4);
  } else if (count >= 2) {
    std::memcpy(to, from, 2);
    std::memcpy(to + count - 2, from + count - 2, 2);
  } else {
    *to = *from;
  }
}

token_at decode_token(const token_run& r, int32_t token, int32_t match, int32_t byte) {
  if (!token_is_match(r, token)) return {token, match, byte, 1, 0};
  const match_fields f = match_fields_of(r.bytes[byte], r.bytes[byte + 1], bit_of(r.forms, match));
  return {token, match, byte, f.length, f.distance};
}

// A flag group while a run is laid out: owned when the run opened it, and so may write its byte.
struct open_group {
  int64_t slot;
  uint8_t bits;
  bool owned;
  bool open;
};

// Where a group's byte goes once the run has set all its bits, or what the edges keep of it.
void close_group(open_group* g, group_edges* edges, uint8_t* out) {
  if (g->owned) {
    out[g->slot] = g->bits;
  } else {
    edges->head_bits = g->bits;
    edges->head_closed = true;
  }
  g->open = false;
}

void keep_open_group(const open_group& g, group_edges* edges) {
  if (!g.open) return;
  if (g.owned) {
    edges->has_tail = true;
    edges->tail_bits = g.bits;
    edges->tail_slot = g.slot;
  } else {
    edges->head_bits = g.bits;
  }
}

void fold_group(group_edges* a, const group_edges& next, uint8_t* out) {
  if (a->has_tail) {
    a->tail_bits |= next.head_bits;
    // Otherwise the group goes on past next, which then opens none.
    if (next.head_closed) {
      out[a->tail_slot] = a->tail_bits;
      a->has_tail = next.has_tail;
      a->tail_bits = next.tail_bits;
      a->tail_slot = next.tail_slot;
    }
  } else if (!a->head_closed) {
    // a lies inside one group, opened before it.
    a->head_bits |= next.head_bits;
    a->head_closed = next.head_closed;
    a->has_tail = next.has_tail;
    a->tail_bits = next.tail_bits;
    a->tail_slot = next.tail_slot;
  } else {
    // a ends where a group would open: next opens its own.
    DOZU_ASSERT(next.head_closed && next.head_bits == 0);
    a->has_tail = next.has_tail;
    a->tail_bits = next.tail_bits;
    a->tail_slot = next.tail_slot;
  }
}

}  // namespace

void reset_token_run(token_run* r) {
  // The words that its tokens and matches set, so that the next run finds every word clear.
  std::memset(r->kinds, 0, static_cast<size_t>(r->tokens / 64 + 1) * sizeof(uint64_t));
  std::memset(r->forms, 0, static_cast<size_t>(r->matches / 64 + 1) * sizeof(uint64_t));
  r->tokens = 0;
  r->matches = 0;
  r->byte_count = 0;
}

token_at first_token(const token_run& r) {
  return decode_token(r, 0, 0, 0);
}

token_at next_token_of(const token_run& r, const token_at& t) {
  const bool is_match = t.distance != 0;
  return decode_token(r, t.token + 1, t.match + (is_match ? 1 : 0), t.byte + (is_match ? 2 : 1));
}

namespace {

// Whether the bytes just before start repeat at a distance of a near match: a run or a short
// pattern goes on there.
bool repeats_before(const uint8_t* in, int32_t start) {
  constexpr int32_t span = 64;
  return start >= span + DOZU_NEAR_MAX_DISTANCE && nearest_near_repeat(in, start - span, span) != 0;
}

// Parses from *pos up to end in one chain mode; each mode a copy of its own, as in the one-thread
// call.
template <chain_mode mode>
DOZU_NOINLINE void parse_stretch(match_finder* f, const uint8_t* in, int32_t n, int32_t* at,
                                 int32_t stretch_end, int32_t end, token_run* run) {
  // In locals: the pieces lie side by side, and a store per token into their fields would bounce
  // the cache line between the threads.
  token_run r = *run;
  int32_t pos = *at;
  while (pos < stretch_end) {
    const match m = next_token<finder_index::chain, mode>(f, in, pos, n);
    if (m.length < DOZU_MIN_MATCH) {
      const int32_t count = 1 + take_proven_literals(f, end - pos - 1);
      add_literals(&r, in, pos, count);
      pos += count;
    } else {
      add_match(&r, m);
      pos += m.length;
    }
  }
  *run = r;
  *at = pos;
}

}  // namespace

void parse_piece(const uint8_t* in, int32_t n, int32_t start, int32_t end,
                 const search_table* searches, chain_position* chain, int32_t head_bits,
                 piece_tokens* p) {
  DOZU_ASSERT(start < end && end - start + DOZU_ENCODER_MAX_MATCH <= most_parse_bytes);
  match_finder f;
  // The tables keep what the thread's last piece left in them: cleared once for the whole job.
  if (start + DOZU_MIN_MATCH <= n && !repeats_before(in, start)) {
    open_match_finder_at(&f, searches, chain, head_bits, in, start, false);
  } else {
    // Too near the end for any match, every position left is a literal, with no search; inside
    // a run or a short pattern, the block searches find each token at once, and linking the
    // window would cost as much as the piece.
    open_match_finder(&f, searches, chain, head_bits, true, false);
    leave_window_before(&f.chain, start);
  }
  f.proof_end = end;
  // In stretches, each in the chain mode that its start calls for, as the one-thread call goes.
  chain_mode mode = chain_mode::trigrams;
  int32_t pos = start;
  while (pos < end) {
    const int32_t stretch_end = end - pos > chain_stretch ? pos + chain_stretch : end;
    mode = start_chain_stretch(&f.chain, in, pos, n, mode);
    if (mode == chain_mode::with_long) {
      parse_stretch<chain_mode::with_long>(&f, in, n, &pos, stretch_end, end, &p->run);
    } else {
      parse_stretch<chain_mode::trigrams>(&f, in, n, &pos, stretch_end, end, &p->run);
    }
  }
  p->parse_start = start;
  p->parse_end = pos;
}

int64_t stream_length_at(const stream_point& p) {
  const token_counts& c = p.before;
  if (c.tokens == 0) return 0;
  // Behind the last token's bytes: the slots that stand before it, and none after it.
  const int64_t matches_before_last = c.matches - (p.after_match ? 1 : 0);
  return c.bytes + (c.tokens - 1) / DOZU_TOKENS_PER_FLAG_BYTE + 1 +
         matches_before_last / DOZU_MATCHES_PER_FLAG_BYTE + 1;
}

run_edges lay_out_tokens(const token_run& r, const token_at& from, int32_t end_pos, uint8_t* out,
                         stream_point* p) {
  constexpr int32_t per_tokens = DOZU_TOKENS_PER_FLAG_BYTE;
  constexpr int32_t per_forms = DOZU_MATCHES_PER_FLAG_BYTE;
  const token_counts start = p->before;
  // Before the first token stand a token-flag slot for each group opened so far and a form-flag
  // slot for each form group, those opened at that token included.
  int64_t w = start.bytes + start.tokens / per_tokens + 1 + start.matches / per_forms + 1;
  // Countdowns to each group's close, and the slots that open before the next token (a token-flag
  // slot, then a form-flag slot).
  constexpr int opens_tokens = 1;
  constexpr int opens_forms = 2;
  int opening =
      (start.tokens % per_tokens == 0 ? opens_tokens : 0) |
      (start.tokens == 0 || (p->after_match && start.matches % per_forms == 0) ? opens_forms : 0);
  run_edges edges = no_edges();
  // A group open at the start was opened before the run: its bits go to the head.
  open_group tokens = {0, 0, false, (opening & opens_tokens) == 0};
  open_group forms = {0, 0, false, (opening & opens_forms) == 0};
  edges.tokens.head_closed = !tokens.open;
  edges.forms.head_closed = !forms.open;
  auto tokens_left = static_cast<int32_t>(per_tokens - start.tokens % per_tokens);
  auto forms_left = static_cast<int32_t>(per_forms - start.matches % per_forms);
  int32_t t = from.token;
  int32_t m = from.match;
  int32_t byte = from.byte;
  // A step at a time, the tokens up to the next group's close: their bytes in one copy, their
  // kinds and forms into the flag bytes in one shift each.
  while (t < r.tokens) {
    if (opening != 0) {
      if (opening & opens_tokens) {
        tokens = {w - 1 - ((opening & opens_forms) ? 1 : 0), 0, true, true};
        tokens_left = per_tokens;
      }
      if (opening & opens_forms) {
        forms = {w - 1, 0, true, true};
        forms_left = per_forms;
      }
      opening = 0;
    }
    // Groups of eight literals, as in data that does not compress, go out a group a trip: the
    // step below costs four times as much for them.
    while (tokens_left == per_tokens && tokens.owned && r.tokens - t > per_tokens &&
           bits_at(r.kinds, t, per_tokens) == 0) {
      std::memcpy(out + w, r.bytes + byte, per_tokens);
      out[tokens.slot] = 0;
      w += per_tokens;
      byte += per_tokens;
      t += per_tokens;
      // The next group opens at once: a token of this run follows, and no match precedes it.
      tokens.slot = w++;
    }
    int32_t step = r.tokens - t < tokens_left ? r.tokens - t : tokens_left;
    uint32_t kinds = bits_at(r.kinds, t, step);
    int32_t matches = set_bits_in_byte[kinds];
    if (matches >= forms_left) {
      // The form group closes at its last match among these: the step ends with that token.
      uint32_t rest = kinds;
      for (int32_t k = 1; k < forms_left; ++k) rest &= rest - 1;
      step = std::countr_zero(rest) + 1;
      kinds &= (2u << (step - 1)) - 1;
      matches = forms_left;
    }
    const int32_t bytes = step + matches;
    copy_up_to_16(out + w, r.bytes + byte, bytes);
    tokens.bits |= static_cast<uint8_t>(kinds << (per_tokens - tokens_left));
    if (matches > 0)
      forms.bits |= static_cast<uint8_t>(bits_at(r.forms, m, matches) << (per_forms - forms_left));
    w += bytes;
    byte += bytes;
    t += step;
    m += matches;
    tokens_left -= step;
    forms_left -= matches;
    // The token-flag slot stands before the form-flag slot when both open at the next token.
    if (forms_left == 0) {
      close_group(&forms, &edges.forms, out);
      opening |= opens_forms;
      ++w;
    }
    if (tokens_left == 0) {
      close_group(&tokens, &edges.tokens, out);
      opening |= opens_tokens;
      ++w;
    }
  }
  keep_open_group(tokens, &edges.tokens);
  keep_open_group(forms, &edges.forms);
  p->before = {start.tokens + (t - from.token), start.matches + (m - from.match),
               start.bytes + (byte - from.byte)};
  p->pos = end_pos;
  if (t > from.token) p->after_match = token_is_match(r, t - 1);
  return edges;
}

void fold_edges(run_edges* before, const run_edges& next, uint8_t* out) {
  fold_group(&before->tokens, next.tokens, out);
  fold_group(&before->forms, next.forms, out);
}

void close_edges(const run_edges& all, uint8_t* out) {
  if (all.tokens.has_tail) out[all.tokens.tail_slot] = all.tokens.tail_bits;
  if (all.forms.has_tail) out[all.forms.tail_slot] = all.forms.tail_bits;
}

}  // namespace dozu
