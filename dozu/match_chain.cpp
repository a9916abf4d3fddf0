// The trigram chain, built for the base instruction set: its walk is a run of dependent loads,
// which vectors would not speed up.
#include "dozu/match_chain.h"

#include <bit>
#include <cstring>

#include "dozu/compiler.h"

namespace dozu {
namespace {

// Once this many candidates are walked, the walk goes on only while they lie at least
// chain_sparsest_gap positions apart on average; in a denser window, scanning the rest of it in
// blocks costs less. At most 2064 / 12 candidates are walked.
constexpr int32_t chain_first_steps = 16;
constexpr int32_t chain_sparsest_gap = 12;
// Past this many positions since the last search (inside a long match), linking each costs more
// than scanning the windows that still reach them in blocks, and they are left out.
constexpr int32_t chain_gap_limit = 256;

constexpr uint32_t position_mask = 0xFFFF;
static_assert(position_mask + 1 == uint32_t{1} << (8 * sizeof(chain_position)));
static_assert(position_mask > DOZU_FAR_MAX_DISTANCE);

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

// How far back from pos an entry stands, 0 to 2^16 - 1.
inline uint32_t distance_back(int32_t pos, chain_position entry) {
  return (static_cast<uint32_t>(pos) - entry) & position_mask;
}

void link_up_to(trigram_chain* c, const uint8_t* in, int32_t pos) {
  if (pos - c->linked > chain_gap_limit) {
    c->unlinked_end = pos;
  } else {
    // In locals: the stores into the tables could otherwise alias the chain's own fields.
    chain_position* const head = c->head;
    chain_position* const prev = c->prev;
    const int32_t shift = c->hash_shift;
    for (int32_t p = c->linked; p < pos; ++p) {
      const uint32_t h = trigram_hash(in + p, shift);
      prev[slot_of(p)] = head[h];
      head[h] = static_cast<chain_position>(p);
    }
  }
  c->linked = pos;
}

}  // namespace

int32_t chain_head_bits(int32_t in_len, int32_t most_bits) {
  const auto wanted =
      in_len <= 0 ? 0 : static_cast<int32_t>(std::bit_width(static_cast<uint32_t>(in_len)));
  return wanted < chain_fewest_bits ? chain_fewest_bits : wanted > most_bits ? most_bits : wanted;
}

void open_chain(trigram_chain* c, chain_position* entries, int32_t head_bits) {
  DOZU_ASSERT(head_bits >= chain_fewest_bits && head_bits <= 16);
  c->head = entries;
  c->prev = entries + (int32_t{1} << head_bits);
  // Any value will do, as any stale entry would; zeros keep every read defined.
  std::memset(entries, 0, static_cast<size_t>(chain_entries(head_bits)) * sizeof(chain_position));
  c->hash_shift = 32 - head_bits;
  c->linked = 0;
  c->unlinked_end = 0;
}

chain_answer chain_search(trigram_chain* c, const uint8_t* in, int32_t pos, match_scan* scan,
                          int32_t* top) {
  DOZU_ASSERT(pos >= c->linked && scan->pos == pos && scan->limit >= DOZU_MIN_MATCH);
  // Every position linked lies before pos, so its three bytes lie before n.
  link_up_to(c, in, pos);
  if (scan->lowest < c->unlinked_end) return chain_unlinked;
  // In a local, so that the walk keeps it in registers.
  match_scan s = *scan;
  // Every candidate that agrees with pos on three bytes is on the chain, nearest first, as the
  // weighing needs; the others cannot win. The chain's own candidates come with distances that
  // grow; the first that does not, or that leaves the window, is an entry from before the
  // window, and so are all after it.
  const auto reach = static_cast<uint32_t>(pos - s.lowest);
  uint32_t d = distance_back(pos, c->head[trigram_hash(in + pos, c->hash_shift)]);
  chain_answer answer = chain_settled;
  for (int32_t steps = 0; d - 1 < reach; ++steps) {
    const int32_t k = pos - static_cast<int32_t>(d);
    if (steps >= chain_first_steps && static_cast<int32_t>(d) < steps * chain_sparsest_gap) {
      *top = k;
      answer = chain_dense;
      break;
    }
    if (weigh_candidate(&s, k)) break;
    const uint32_t farther = distance_back(pos, c->prev[slot_of(k)]);
    if (farther <= d) break;
    d = farther;
  }
  *scan = s;
  return answer;
}

}  // namespace dozu
