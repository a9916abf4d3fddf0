// The encoder's choice of token at each position: the one the exhaustive search of the window
// gives, found through the trigram chain and the search path's block searches.
#ifndef DOZU_ENCODER_FINDER_H
#define DOZU_ENCODER_FINDER_H

#include <cstdint>

#include "dozu/common/compiler.h"
#include "dozu/dozu.h"
#include "dozu/encoder/chain.h"
#include "dozu/encoder/scan.h"
#include "dozu/encoder/search.h"

namespace dozu {

// What the searches that settle several positions at once found beyond the token they were
// asked for. Every token stays the one the single search gives at its position, because each
// answer held here was found by a search over that position's own whole window and is used only
// when the finder reaches that very position:
// - proven_literals: the chain's proof or the run search found no candidate of 3 bytes for these
//   next positions, so each is a literal; the layout takes them at once;
// - has_next, next: the pair search found pos a literal, so the next token starts at pos + 1,
//   and next is the single search's answer there;
// - match_known: the run search stopped short, so the position after the proven literals has a
//   match; until that match is taken, the pair and run searches would be wasted.
// The run search returns before the pair search is asked, so proven literals and a waiting next
// token never stand at once, and each is used up before any search runs again. Only this file
// reads or writes it.
struct lookahead {
  int32_t proven_literals;
  bool has_next;
  match next;
  bool match_known;
};

struct match_finder {
  const search_table* searches;
  trigram_chain chain;  // unused where the finder scans every window in blocks
  lookahead ahead;
  int32_t literal_run;  // literals since the last match
  // Literals are proven ahead up to this position at most: a piece of the parallel call has no
  // use for proofs past its end, which in data that does not compress run on for thousands.
  int32_t proof_end;
};

// How the finder weighs a window: through the chain in front of the block searches, as the
// public calls do, or by the block searches alone.
enum class finder_index { chain, blocks };

// Once this many literals follow one another, the data is likely not compressing there: the
// chain proves the positions ahead literals without a search while it can, and the block
// searches, where they weigh every window, prove them several at a time.
constexpr int32_t chain_stretch_start = 8;
constexpr int32_t block_run_start = 32;
// The literals of a stretch that the chain proves one by one before the path's steps take over.
constexpr int32_t probed_literals = 32;
// Room the chain's proof needs beyond the positions it settles: each key is read as one word.
constexpr int32_t chain_stretch_room = long_key_room;

// A finder on the path's searches, with the chain in the caller's chain_entries(head_bits)
// entries (trigram_chain_entries(head_bits) without with_long), or with the block searches
// alone where entries is null.
inline void open_match_finder(match_finder* f, const search_table* searches,
                              chain_position* entries, int32_t head_bits, bool with_long = true,
                              bool clear = true) {
  f->searches = searches;
  if (entries != nullptr)
    open_chain(&f->chain, entries, head_bits, with_long, clear, searches->long_walk_budget);
  f->ahead = {0, false, literal_token, false};
  f->literal_run = 0;
  f->proof_end = INT32_MAX;
}

// As open_match_finder, for a finder that gives its first token at start: the window before it
// is linked, and the tokens from start on are those of the search from the start of the input
// wherever start is a token boundary of it. Needs start + 3 <= n.
inline void open_match_finder_at(match_finder* f, const search_table* searches,
                                 chain_position* entries, int32_t head_bits, const uint8_t* in,
                                 int32_t start, bool clear = true) {
  open_match_finder(f, searches, entries, head_bits, true, clear);
  if (entries != nullptr) link_window_before(&f->chain, in, start);
}

// The block searches at pos, for a window that the chain does not hold whole; they settle the
// positions after pos too where they can. Out of line: the finder's loop stays small for the
// chain, which settles most positions.
DOZU_NOINLINE inline match search_in_blocks(match_finder* f, const uint8_t* in, int32_t pos,
                                            int32_t n) {
  lookahead* a = &f->ahead;
  if (f->literal_run >= block_run_start && !a->match_known && pos >= DOZU_FAR_MAX_DISTANCE &&
      n - pos >= literal_run_room) {
    const int32_t literals = f->searches->literal_run(in, pos, n);
    a->match_known = literals < literal_run_width;
    if (literals > 0) {
      a->proven_literals = literals - 1;
      return literal_token;
    }
  }
  // After a literal another one is likely, so pos + 1 is searched along with pos; where a match
  // is known to come, that would be wasted.
  if (f->literal_run > 0 && !a->match_known) {
    const match_pair r = f->searches->pair(in, pos, n);
    a->next = r.next;
    a->has_next = r.has_next;
    return r.here;
  }
  return f->searches->single(in, pos, n);
}

// Whether the chain proves pos a literal, and how many after it, in a stretch of literals. Out
// of line: most data seldom comes here, and where it does, each call settles many positions.
template <chain_mode mode>
DOZU_NOINLINE inline bool prove_literals_from(match_finder* f, const uint8_t* in, int32_t pos,
                                              int32_t n) {
  trigram_chain* c = &f->chain;
  chain_detail::link_up_to<mode>(c, in, pos, n);
  if (!window_linked(c, pos)) return false;
  const int32_t room = n - pos - chain_stretch_room;
  const int32_t most = f->proof_end - pos < room ? f->proof_end - pos : room;
  // The first positions one by one, here: most stretches of literals in data that compresses
  // end within a few positions, where the path's steps of many would be wasted, and most calls
  // here prove none. Past probed_literals, the stretch measured likely to go on for long on
  // every input.
  int32_t literals = prove_and_link(c, in, pos, most < probed_literals ? most : probed_literals);
  if (literals == probed_literals && most > literals)
    literals += f->searches->prove_literals(c, in, pos + literals, most - literals);
  if (literals == 0) return false;
  if constexpr (mode == chain_mode::with_long) chain_detail::link_long(c, in, pos, pos + literals);
  f->ahead.proven_literals = literals - 1;
  return true;
}

// The chain's answer at pos, or the block searches' where the chain cannot give it.
template <chain_mode mode>
DOZU_ALWAYS_INLINE match search_on_chain(match_finder* f, const uint8_t* in, int32_t pos,
                                         int32_t n) {
  trigram_chain* c = &f->chain;
  if (f->literal_run >= chain_stretch_start && n - pos > chain_stretch_room &&
      prove_literals_from<mode>(f, in, pos, n))
    return literal_token;
  match_scan rest;
  int32_t top = 0;
  match m;
  const chain_answer answer = chain_search<mode>(c, in, pos, n, &rest, &top, &m);
  if (answer == chain_answer::settled) return m;
  if (answer == chain_answer::dense) {
    ++c->dense_windows;
    f->searches->below(&rest, top);
    return finish_match_scan(rest);
  }
  return search_in_blocks(f, in, pos, n);
}

// The token at pos: a match of DOZU_MIN_MATCH bytes or more, or else a literal. Asked once for
// each token, in input order: pos is where the token before ended. Inline, as the layout asks
// for every token.
template <finder_index index, chain_mode mode = chain_mode::trigrams>
DOZU_ALWAYS_INLINE match find_token(match_finder* f, const uint8_t* in, int32_t pos, int32_t n) {
  lookahead* a = &f->ahead;
  DOZU_ASSERT(a->proven_literals == 0 || !a->has_next);
  if (a->proven_literals > 0) {
    --a->proven_literals;
    return literal_token;
  }
  if (a->has_next) {
    a->has_next = false;
    return a->next;
  }
  if (pos == 0 || n - pos < DOZU_MIN_MATCH) return literal_token;
  if constexpr (index == finder_index::chain) return search_on_chain<mode>(f, in, pos, n);
  return search_in_blocks(f, in, pos, n);
}

template <finder_index index, chain_mode mode = chain_mode::trigrams>
DOZU_ALWAYS_INLINE match next_token(match_finder* f, const uint8_t* in, int32_t pos, int32_t n) {
  const match m = find_token<index, mode>(f, in, pos, n);
  const bool is_match = m.length >= DOZU_MIN_MATCH;
  f->literal_run = is_match ? 0 : f->literal_run + 1;
  if (is_match) f->ahead.match_known = false;
  return m;
}

// Hands over up to most of the literals already proven to follow the literal that next_token
// last gave, so that they are laid out without a question each; returns how many.
DOZU_ALWAYS_INLINE int32_t take_proven_literals(match_finder* f, int32_t most) {
  if (f->ahead.proven_literals == 0) [[likely]]
    return 0;
  const int32_t count = f->ahead.proven_literals < most ? f->ahead.proven_literals : most;
  f->ahead.proven_literals -= count;
  f->literal_run += count;
  return count;
}

}  // namespace dozu

#endif
