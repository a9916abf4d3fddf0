// A piece's parse into entries, and the layout of a run of entries from any point of the stream.
#include "dozu/encoder/pieces.h"

#include <cstdint>

#include "dozu/common/compiler.h"
#include "dozu/dozu.h"
#include "dozu/encoder/finder.h"
#include "dozu/encoder/layout.h"

namespace dozu {
namespace {

// Adds count literals after the entries before `end`; returns the new end.
token_entry* add_literals(token_entry* first, token_entry* end, int32_t count) {
  if (end != first && !entry_is_match(end[-1])) {
    end[-1] += entry_of(count, 0);
    return end;
  }
  *end = entry_of(count, 0);
  return end + 1;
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

void parse_piece(const uint8_t* in, int32_t n, int32_t start, int32_t end,
                 const search_table* searches, chain_position* chain, int32_t head_bits,
                 piece_tokens* p) {
  DOZU_ASSERT(start < end && end - start <= most_parse_bytes);
  match_finder f;
  if (start + DOZU_MIN_MATCH <= n) {
    open_match_finder_at(&f, searches, chain, head_bits, in, start);
  } else {
    // Too near the end for any match: every position left is a literal, with no search.
    open_match_finder(&f, searches, chain, head_bits);
  }
  // In locals: the pieces' fields lie side by side, and a store per token into them would bounce
  // their cache line between the threads.
  token_entry* const first = p->entries;
  token_entry* last = first;
  token_counts totals = {0, 0, 0};
  int32_t pos = start;
  while (pos < end) {
    const match m = next_token<finder_index::chain>(&f, in, pos, n);
    if (m.length < DOZU_MIN_MATCH) {
      const int32_t count = 1 + take_proven_literals(&f, end - pos - 1);
      last = add_literals(first, last, count);
      totals.tokens += count;
      totals.bytes += count;
      pos += count;
    } else {
      *last++ = entry_of(m.length, m.distance);
      ++totals.tokens;
      ++totals.matches;
      totals.bytes += 2;
      pos += m.length;
    }
  }
  p->parse_start = start;
  p->parse_end = pos;
  p->count = static_cast<int32_t>(last - first);
  p->totals = totals;
}

int64_t stream_length_at(const stream_point& p) {
  const token_counts& c = p.before;
  if (c.tokens == 0) return 0;
  // Behind the last token's bytes: the slots that stand before it, and none after it.
  const int64_t matches_before_last = c.matches - (p.after_match ? 1 : 0);
  return c.bytes + (c.tokens - 1) / DOZU_TOKENS_PER_FLAG_BYTE + 1 +
         matches_before_last / DOZU_MATCHES_PER_FLAG_BYTE + 1;
}

run_edges lay_out_entries(const uint8_t* in, uint8_t* out, const token_entry* entries,
                          int32_t count, int32_t skip, stream_point* p) {
  constexpr int64_t per_tokens = DOZU_TOKENS_PER_FLAG_BYTE;
  constexpr int64_t per_forms = DOZU_MATCHES_PER_FLAG_BYTE;
  int64_t i = p->before.tokens;
  int64_t m = p->before.matches;
  int64_t b = p->before.bytes;
  int32_t pos = p->pos;
  bool after_match = p->after_match;
  // Before token i stand a token-flag slot for each group opened so far and a form-flag slot for
  // each form group, the one opened at i itself included.
  int64_t w = b + i / per_tokens + 1 + m / per_forms + 1;
  run_edges edges = no_edges();
  // A group open at the start was opened before the run: its bits go to the head.
  open_group tokens = {0, 0, false, i % per_tokens != 0};
  open_group forms = {0, 0, false, !(i == 0 || (after_match && m % per_forms == 0))};
  edges.tokens.head_closed = !tokens.open;
  edges.forms.head_closed = !forms.open;
  // The slots that open before token i: a token-flag slot, then a form-flag slot.
  const auto open_slots = [&] {
    const bool form_opens = i == 0 || (after_match && m % per_forms == 0);
    if (i % per_tokens == 0) tokens = {w - 1 - (form_opens ? 1 : 0), 0, true, true};
    if (form_opens) forms = {w - 1, 0, true, true};
  };
  for (int32_t e = 0; e < count; ++e) {
    const token_entry entry = entries[e];
    if (!entry_is_match(entry)) {
      int32_t left = entry_length(entry) - (e == 0 ? skip : 0);
      while (left > 0) {
        open_slots();
        const int32_t room = static_cast<int32_t>(per_tokens - i % per_tokens);
        const int32_t k = left < room ? left : room;
        copy_few(out + w, in + pos, k);
        w += k;
        b += k;
        i += k;
        pos += k;
        left -= k;
        after_match = false;
        if (i % per_tokens == 0) {
          close_group(&tokens, &edges.tokens, out);
          ++w;
        }
      }
      continue;
    }
    const match t = {entry_length(entry), entry_distance(entry)};
    open_slots();
    put_match(out + w, t);
    tokens.bits |= static_cast<uint8_t>(1u << (i % per_tokens));
    if (t.distance <= DOZU_NEAR_MAX_DISTANCE)
      forms.bits |= static_cast<uint8_t>(1u << (m % per_forms));
    w += 2;
    b += 2;
    pos += t.length;
    ++i;
    ++m;
    after_match = true;
    if (m % per_forms == 0) close_group(&forms, &edges.forms, out);
    if (i % per_tokens == 0) {
      close_group(&tokens, &edges.tokens, out);
      ++w;
    }
    if (m % per_forms == 0) ++w;
  }
  keep_open_group(tokens, &edges.tokens);
  keep_open_group(forms, &edges.forms);
  p->before = {i, m, b};
  p->pos = pos;
  p->after_match = after_match;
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
