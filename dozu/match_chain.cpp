// The trigram chain, built for the base instruction set: its walk is a run of dependent loads,
// which vectors would not speed up.
#include "dozu/match_chain.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "dozu/match_scan.h"

namespace dozu {
namespace {

// A power of two above the window, so that a slot is used again only once its position has left
// every window still to come.
constexpr int32_t chain_slots = 4096;
static_assert(chain_slots > DOZU_FAR_MAX_DISTANCE);
// Once this many candidates are walked, the walk goes on only while they lie at least
// chain_sparsest_gap positions apart on average; in a denser window, scanning the rest of it in
// blocks costs less. At most 2064 / 12 candidates are walked.
constexpr int32_t chain_first_steps = 16;
constexpr int32_t chain_sparsest_gap = 12;
// Past this many positions since the last search (inside a long match), linking each costs more
// than scanning the windows that still reach them in blocks, and they are left out.
constexpr int32_t chain_gap_limit = 256;
// Hash bits: about one head per input byte, between these. 2^16 heads (256 KiB) made random data
// 40% faster than 2^13, which a short input should not pay for clearing.
constexpr int32_t chain_fewest_bits = 10;
constexpr int32_t chain_most_bits = 16;

// Any function of the three bytes will do: a candidate of another trigram with the same hash
// loses to the floor when it is weighed.
inline uint32_t trigram_hash(const uint8_t* p, int32_t shift) {
  const uint32_t v = p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
  return (v * 2654435761u) >> shift;
}

// A position's link; positions are never negative, and unsigned spares the sign fix-up of %.
inline uint32_t slot_of(int32_t position) {
  return static_cast<uint32_t>(position) % chain_slots;
}

void link_up_to(trigram_chain* c, const uint8_t* in, int32_t pos) {
  if (pos - c->linked > chain_gap_limit) {
    c->unlinked_end = pos;
  } else {
    // In locals: the stores into the tables could otherwise alias the chain's own fields.
    int32_t* const head = c->head;
    int32_t* const prev = c->prev;
    const int32_t shift = c->hash_shift;
    for (int32_t p = c->linked; p < pos; ++p) {
      const uint32_t h = trigram_hash(in + p, shift);
      prev[slot_of(p)] = head[h];
      head[h] = p;
    }
  }
  c->linked = pos;
}

}  // namespace

bool open_chain(trigram_chain* c, int32_t in_len) {
  const auto wanted = static_cast<int32_t>(std::bit_width(static_cast<uint32_t>(in_len)));
  const int32_t bits = wanted < chain_fewest_bits ? chain_fewest_bits
                       : wanted > chain_most_bits ? chain_most_bits
                                                  : wanted;
  const size_t heads = size_t{1} << bits;
  c->head = static_cast<int32_t*>(std::malloc((heads + chain_slots) * sizeof(int32_t)));
  if (c->head == nullptr) return false;
  c->prev = c->head + heads;
  std::memset(c->head, 0xFF, heads * sizeof(int32_t));  // every head -1: no position yet
  c->hash_shift = 32 - bits;
  c->linked = 0;
  c->unlinked_end = 0;
  return true;
}

void close_chain(trigram_chain* c) {
  std::free(c->head);
  c->head = nullptr;
}

bool chain_search(trigram_chain* c, const search_table* searches, const uint8_t* in, int32_t pos,
                  int32_t n, match* m) {
  DOZU_ASSERT(pos >= c->linked);
  match_scan s = start_match_scan(in, pos, n);
  if (s.limit < DOZU_MIN_MATCH) {
    *m = {0, 0};
    return true;
  }
  // Every position linked lies before pos, so its three bytes lie before n.
  link_up_to(c, in, pos);
  if (s.lowest < c->unlinked_end) return false;
  // Every candidate that agrees with pos on three bytes is on the chain, nearest first, as the
  // weighing needs; the others cannot win.
  int32_t k = c->head[trigram_hash(in + pos, c->hash_shift)];
  for (int32_t steps = 0; k >= s.lowest; ++steps) {
    if (steps >= chain_first_steps && pos - k < steps * chain_sparsest_gap) {
      // A copy goes to the scan, so that the walk keeps s in registers.
      match_scan rest = s;
      searches->below(&rest, k);
      s = rest;
      break;
    }
    if (weigh_candidate(&s, k)) break;
    const int32_t farther = c->prev[slot_of(k)];
    DOZU_ASSERT(farther < k);
    k = farther;
  }
  *m = finish_match_scan(s);
  return true;
}

}  // namespace dozu
