// The token at each position: settled by the chain where it can, by the path's block searches
// where the chain leaves a window to them.
#include "dozu/match_finder.h"

#include "dozu/compiler.h"
#include "dozu/dozu.h"
#include "dozu/match_scan.h"

namespace dozu {
namespace {

// Once this many literals follow one another the data is likely not compressing there, and the
// positions ahead are proven literals several at a time.
constexpr int32_t literal_run_start = 32;

constexpr match literal = {0, 0};

// The chain's answer at pos, with the block scan taking over a dense window; false where the
// window reaches positions the chain left out.
bool search_on_chain(match_finder* f, const uint8_t* in, int32_t pos, int32_t n, match* m) {
  match_scan s = start_match_scan(in, pos, n);
  if (s.limit < DOZU_MIN_MATCH) {
    *m = literal;
    return true;
  }
  int32_t top = 0;
  const chain_answer answer = chain_search(&f->chain, in, pos, &s, &top);
  if (answer == chain_unlinked) return false;
  if (answer == chain_dense) f->searches->below(&s, top);
  *m = finish_match_scan(s);
  return true;
}

// The block searches at pos, settling the positions after it too where they can.
match search_in_blocks(match_finder* f, const uint8_t* in, int32_t pos, int32_t n) {
  lookahead* a = &f->ahead;
  if (f->literal_run >= literal_run_start && !a->match_known && pos >= DOZU_FAR_MAX_DISTANCE &&
      n - pos >= literal_run_room) {
    const int32_t literals = f->searches->literal_run(in, pos, n);
    a->match_known = literals < literal_run_width;
    if (literals > 0) {
      a->proven_literals = literals - 1;
      return literal;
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

match find_token(match_finder* f, const uint8_t* in, int32_t pos, int32_t n) {
  lookahead* a = &f->ahead;
  DOZU_ASSERT(a->proven_literals == 0 || !a->has_next);
  if (a->proven_literals > 0) {
    --a->proven_literals;
    return literal;
  }
  if (a->has_next) {
    a->has_next = false;
    return a->next;
  }
  if (pos == 0) return literal;
  match m;
  if (f->chained && search_on_chain(f, in, pos, n, &m)) return m;
  return search_in_blocks(f, in, pos, n);
}

}  // namespace

void open_match_finder(match_finder* f, const search_table* searches, chain_position* entries,
                       int32_t head_bits) {
  f->searches = searches;
  f->chained = entries != nullptr;
  if (f->chained) open_chain(&f->chain, entries, head_bits);
  f->ahead = {0, false, literal, false};
  f->literal_run = 0;
}

match next_token(match_finder* f, const uint8_t* in, int32_t pos, int32_t n) {
  const match m = find_token(f, in, pos, n);
  const bool is_match = m.length >= DOZU_MIN_MATCH;
  f->literal_run = is_match ? 0 : f->literal_run + 1;
  if (is_match) f->ahead.match_known = false;
  return m;
}

}  // namespace dozu
