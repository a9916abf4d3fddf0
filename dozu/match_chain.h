// The earlier positions whose first three bytes share a hash, linked nearest first: in most
// windows only a few candidates can start a match, and walking them settles a position in far
// less time than scanning the whole window.
#ifndef DOZU_MATCH_CHAIN_H
#define DOZU_MATCH_CHAIN_H

#include <cstdint>

#include "dozu/dozu.h"
#include "dozu/match_scan.h"

namespace dozu {

// A position as the chain holds it: its low 16 bits. Only the last DOZU_FAR_MAX_DISTANCE
// positions can start a candidate, so the distance back from pos, taken modulo 2^16, tells them
// apart; an entry from 2^16 or more positions ago may pose as a near one, and is then weighed
// like any other candidate and loses, since it does not share the trigram of pos.
using chain_position = uint16_t;

// One link per position modulo this power of two above the window, so that a link is written
// again only once its position has left every window still to come.
constexpr int32_t chain_slots = 4096;
static_assert(chain_slots > DOZU_FAR_MAX_DISTANCE);

// A table of 2^bits heads, at least chain_fewest_bits, at most the given most (2^most heads and
// the links are what the caller's memory holds), about one head per input byte in between.
constexpr int32_t chain_fewest_bits = 10;
int32_t chain_head_bits(int32_t in_len, int32_t most_bits);
constexpr int32_t chain_entries(int32_t head_bits) {
  return (int32_t{1} << head_bits) + chain_slots;
}

struct trigram_chain {
  chain_position* head;  // per hash, the nearest linked position with it
  chain_position* prev;  // per position modulo chain_slots, the next farther one with its hash
  int32_t hash_shift;    // 32 less the bits of a hash
  int32_t linked;        // the positions below this have been linked or left out
  int32_t unlinked_end;  // some below this were left out: a window reaching below it is scanned
};

// A chain in the caller's chain_entries(head_bits) entries.
void open_chain(trigram_chain* c, chain_position* entries, int32_t head_bits);

enum chain_answer {
  chain_settled,   // the scan holds the answer
  chain_dense,     // every candidate above top is weighed; the block scan takes the rest
  chain_unlinked,  // the window reaches positions left out: the block searches scan it whole
};

// Weighs the candidates of pos on the chain, nearest first, into *scan (started at pos). Links
// every position below pos first, so pos must never fall from one call to the next, and
// n - pos must be at least DOZU_MIN_MATCH.
chain_answer chain_search(trigram_chain* c, const uint8_t* in, int32_t pos, match_scan* scan,
                          int32_t* top);

}  // namespace dozu

#endif
