// The token at each position: settled by the chain where it can, by the path's block searches
// where the chain leaves a window to them.
#include "dozu/encoder/finder.h"

#include "dozu/compiler.h"
#include "dozu/dozu.h"
#include "dozu/encoder/scan.h"

namespace dozu {
namespace {

// Once this many literals follow one another the data is likely not compressing there, and the
// positions ahead are proven literals several at a time.
constexpr int32_t literal_run_start = 32;

}  // namespace

match search_in_blocks(match_finder* f, const uint8_t* in, int32_t pos, int32_t n) {
  lookahead* a = &f->ahead;
  if (f->literal_run >= literal_run_start && !a->match_known && pos >= DOZU_FAR_MAX_DISTANCE &&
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

void open_match_finder(match_finder* f, const search_table* searches, chain_position* entries,
                       int32_t head_bits) {
  f->searches = searches;
  if (entries != nullptr) open_chain(&f->chain, entries, head_bits);
  f->ahead = {0, false, literal_token, false};
  f->literal_run = 0;
}

}  // namespace dozu
