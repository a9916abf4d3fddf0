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
  const token_counts start = p->before;
  int64_t b = start.bytes;
  int32_t pos = p->pos;
  // Before the first token stand a token-flag slot for each group opened so far and a form-flag
  // slot for each form group, those opened at that token included.
  int64_t w = b + start.tokens / per_tokens + 1 + start.matches / per_forms + 1;
  int64_t tokens_laid = 0;
  int64_t matches_laid = 0;
  // Countdowns to each group's close, and the slots that open before the next token (a token-flag
  // slot, then a form-flag slot), rather than a division each token: the layout is the part of
  // the parallel call that the one-thread call does inside its search loop.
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
  const auto open_slots = [&] {
    if (opening & opens_tokens) {
      tokens = {w - 1 - ((opening & opens_forms) ? 1 : 0), 0, true, true};
      tokens_left = per_tokens;
    }
    if (opening & opens_forms) {
      forms = {w - 1, 0, true, true};
      forms_left = per_forms;
    }
    opening = 0;
  };
  for (int32_t e = 0; e < count; ++e) {
    const token_entry entry = entries[e];
    if (!entry_is_match(entry)) {
      int32_t left = entry_length(entry) - (e == 0 ? skip : 0);
      tokens_laid += left;
      while (left > 0) {
        if (opening != 0) [[unlikely]]
          open_slots();
        const int32_t k = left < tokens_left ? left : tokens_left;
        copy_few(out + w, in + pos, k);
        w += k;
        b += k;
        pos += k;
        left -= k;
        tokens_left -= k;
        if (tokens_left == 0) {
          close_group(&tokens, &edges.tokens, out);
          opening = opens_tokens;
          ++w;
        }
      }
      continue;
    }
    if (opening != 0) [[unlikely]]
      open_slots();
    const match t = {entry_length(entry), entry_distance(entry)};
    put_match(out + w, t);
    tokens.bits |= static_cast<uint8_t>(1u << (per_tokens - tokens_left));
    if (t.distance <= DOZU_NEAR_MAX_DISTANCE)
      forms.bits |= static_cast<uint8_t>(1u << (per_forms - forms_left));
    w += 2;
    b += 2;
    pos += t.length;
    ++tokens_laid;
    ++matches_laid;
    // The token-flag slot stands before the form-flag slot when both open at the next token.
    if (--forms_left == 0) {
      close_group(&forms, &edges.forms, out);
      opening |= opens_forms;
      ++w;
    }
    if (--tokens_left == 0) {
      close_group(&tokens, &edges.tokens, out);
      opening |= opens_tokens;
      ++w;
    }
  }
  keep_open_group(tokens, &edges.tokens);
  keep_open_group(forms, &edges.forms);
  p->before = {start.tokens + tokens_laid, start.matches + matches_laid, b};
  p->pos = pos;
  if (count > 0) p->after_match = entry_is_match(entries[count - 1]);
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
