// The earlier positions whose first three bytes share a hash, linked nearest first: in most
// windows only a few candidates can start a match, and walking them settles a position in far
// less time than scanning the whole window.
#ifndef DOZU_MATCH_CHAIN_H
#define DOZU_MATCH_CHAIN_H

#include <cstdint>

#include "dozu/match_search.h"

namespace dozu {

struct trigram_chain {
  int32_t* head;         // per hash, the nearest linked position with it, or -1
  int32_t* prev;         // per position modulo chain_slots, the next farther one with its hash
  int32_t hash_shift;    // 32 less the bits of a hash
  int32_t linked;        // the positions below this have been linked or left out
  int32_t unlinked_end;  // some below this were left out: a window reaching below it is scanned
};

// A chain sized for in_len bytes. False, with nothing held, when the memory is not there; the
// encoder then scans every window, which gives the same tokens.
bool open_chain(trigram_chain* c, int32_t in_len);
void close_chain(trigram_chain* c);

// The single search's answer at pos: true with *m set, from the candidates on the chain and,
// where the window is dense, from the path's block scan of what lies past the candidates walked.
// False where the window reaches positions left out, for the block searches to scan whole.
// Links every position below pos first, so pos must never fall from one call to the next.
bool chain_search(trigram_chain* c, const search_table* searches, const uint8_t* in, int32_t pos,
                  int32_t n, match* m);

}  // namespace dozu

#endif
