// The earlier positions whose first three bytes share a hash, linked nearest first: in most
// windows only a few candidates can start a match, and walking them settles a position in far
// less time than scanning the whole window.
#ifndef DOZU_ENCODER_CHAIN_H
#define DOZU_ENCODER_CHAIN_H

#include <bit>
#include <cstdint>
#include <cstring>

#include "dozu/common/compiler.h"
#include "dozu/dozu.h"
#include "dozu/encoder/scan.h"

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
// The most heads any table has: what a caller's workspace may hold.
constexpr int32_t chain_most_bits = 16;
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

enum class chain_answer {
  settled,   // *found is the answer
  dense,     // every candidate above *top is weighed into *rest; the block scan takes the rest
  unlinked,  // the window reaches positions left out: the block searches scan it whole
};

namespace chain_detail {

// Once this many candidates are walked, the walk goes on only while they lie at least
// chain_sparsest_gap positions apart on average; in a denser window, scanning the rest of it in
// blocks costs less. At most 2064 / 20 candidates are walked.
constexpr int32_t chain_first_steps = 16;
constexpr int32_t chain_sparsest_gap = 20;
// Past this many positions since the last search (inside a long match), linking each costs more
// than scanning the windows that still reach them in blocks, and they are left out.
constexpr int32_t chain_gap_limit = 256;

constexpr uint32_t position_mask = 0xFFFF;
static_assert(position_mask + 1 == uint32_t{1} << (8 * sizeof(chain_position)));
static_assert(position_mask > DOZU_FAR_MAX_DISTANCE);

// Any function of the three bytes will do: a candidate of another trigram with the same hash
// loses to the floor when it is weighed. On a little-endian host one load and a mask give the
// key wherever a fourth byte may be read.
DOZU_ALWAYS_INLINE uint32_t trigram_key(const uint8_t* p) {
  return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
}

DOZU_ALWAYS_INLINE uint32_t trigram_key_with_room(const uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    uint32_t word;
    std::memcpy(&word, p, sizeof word);
    return word & 0xFFFFFF;
  } else {
    return trigram_key(p);
  }
}

DOZU_ALWAYS_INLINE uint32_t hash_of(uint32_t key, int32_t shift) {
  return (key * 2654435761u) >> shift;
}

// A position's link; positions are never negative, and unsigned spares the sign fix-up of %.
// An entry gives its position's link too, as chain_slots divides 2^16.
DOZU_ALWAYS_INLINE uint32_t slot_of(int32_t position) {
  return static_cast<uint32_t>(position) % chain_slots;
}
static_assert((position_mask + 1) % chain_slots == 0);

// How far back from pos an entry stands, 0 to 2^16 - 1.
DOZU_ALWAYS_INLINE uint32_t distance_back(int32_t pos, chain_position entry) {
  return (static_cast<uint32_t>(pos) - entry) & position_mask;
}

// weigh_candidate for the walk, whose candidates mostly agree on a few bytes or none: the
// length comes from one word compare rather than a branch on a byte, as which candidate agrees
// on how much is beyond prediction, and the two reasons to stop are one test. Weighing a far
// candidate once the best has reached what a far one can reach changes nothing, as it can only
// tie. Needs limit >= 8, so that both words lie before n.
DOZU_ALWAYS_INLINE bool weigh_by_word(match_scan* s, int32_t k, uint64_t here_word) {
  const int32_t distance = s->pos - k;
  const bool is_near = distance <= DOZU_NEAR_MAX_DISTANCE;
  const int32_t reach = is_near ? s->limit : s->far_limit;
  uint64_t there_word;
  std::memcpy(&there_word, s->in + k, sizeof there_word);
  const uint64_t diff = there_word ^ here_word;
  int32_t length;
  if (diff != 0) {
    length = first_differing_byte(diff);
  } else {
    // Where many candidates agree on a word, most differ at the best length so far, which a
    // winner must pass: one byte rejects them before their whole length is counted. The best
    // length is below reach here, so both bytes lie before n.
    if (s->best.length >= reach) return !is_near;
    if (s->in[k + s->best.length] != s->in[s->pos + s->best.length]) return false;
    length = common_length(s->in + k, s->in + s->pos, reach);
  }
  length = length < reach ? length : reach;
  const bool better = length > s->best.length;
  s->best.distance = better ? distance : s->best.distance;
  s->best.length = better ? length : s->best.length;
  return (length >= reach) | (!is_near & (s->best.length >= s->far_limit));
}

// Links the positions from `from` up to `to`, each to the nearest farther one of its hash.
DOZU_ALWAYS_INLINE void link_positions(trigram_chain* c, const uint8_t* in, int32_t from,
                                       int32_t to) {
  // In locals: the stores into the tables could otherwise alias the chain's own fields.
  chain_position* const head = c->head;
  chain_position* const prev = c->prev;
  const int32_t shift = c->hash_shift;
  // Every position linked lies before a searched one, which has two more bytes before n, so each
  // has a fourth byte.
  for (int32_t p = from; p < to; ++p) {
    const uint32_t h = hash_of(trigram_key_with_room(in + p), shift);
    prev[slot_of(p)] = head[h];
    head[h] = static_cast<chain_position>(p);
  }
}

DOZU_ALWAYS_INLINE void link_up_to(trigram_chain* c, const uint8_t* in, int32_t pos) {
  if (pos - c->linked > chain_gap_limit) {
    c->unlinked_end = pos;
  } else {
    link_positions(c, in, c->linked, pos);
  }
  c->linked = pos;
}

// Whether any position in the window of pos shares its trigram (key), given the distance d back
// to the nearest entry of its hash: the entries of that hash are walked from there, nearest
// first, until one shares the trigram or the walk leaves the window. Most positions of data that
// does not compress have no entry of their hash in the window at all.
DOZU_ALWAYS_INLINE bool window_has_trigram(const trigram_chain* c, const uint8_t* in, int32_t pos,
                                           uint32_t key, uint32_t d, uint32_t reach) {
  while (d - 1 < reach) {
    const int32_t k = pos - static_cast<int32_t>(d);
    if (trigram_key_with_room(in + k) == key) return true;
    const uint32_t farther = distance_back(pos, c->prev[slot_of(k)]);
    // As in the search's walk, a distance that does not grow is an entry from before the window.
    if (farther <= d) return false;
    d = farther;
  }
  return false;
}

}  // namespace chain_detail

// Links every position of the window of start into a fresh chain, so that the search may begin
// at start with the whole window as its history, as the parallel call's pieces do. Needs
// start + 3 <= n, so that every key is one word.
inline void link_window_before(trigram_chain* c, const uint8_t* in, int32_t start) {
  DOZU_ASSERT(c->linked == 0 && c->unlinked_end == 0);
  // No window from start on reaches below the first position linked here.
  c->unlinked_end = window_lowest(start);
  chain_detail::link_positions(c, in, c->unlinked_end, start);
  c->linked = start;
}

// Whether every position in the window of pos has been linked.
DOZU_ALWAYS_INLINE bool window_linked(const trigram_chain* c, int32_t pos) {
  return window_lowest(pos) >= c->unlinked_end;
}

// The single search's answer at pos from the candidates on the chain, nearest first. Links every
// position below pos first, so pos must never fall from one call to the next; n - pos must be at
// least DOZU_MIN_MATCH. Inline, as the finder asks it for nearly every token: the walk is short,
// and a call would cost as much.
DOZU_ALWAYS_INLINE chain_answer chain_search(trigram_chain* c, const uint8_t* in, int32_t pos,
                                             int32_t n, match_scan* rest, int32_t* top,
                                             match* found) {
  using namespace chain_detail;
  DOZU_ASSERT(pos >= c->linked && n - pos >= DOZU_MIN_MATCH);
  link_up_to(c, in, pos);
  match_scan s = start_match_scan(in, pos, n);
  // The window of pos linked whole, as window_linked says, from the scan's own lowest position.
  if (s.lowest < c->unlinked_end) return chain_answer::unlinked;
  // Every candidate that agrees with pos on three bytes is on the chain, nearest first, as the
  // weighing needs; the others cannot win. The chain's own candidates come with distances that
  // grow; the first that does not, or that leaves the window, is an entry from before the
  // window, and so are all after it.
  const uint32_t key =
      n - pos > DOZU_MIN_MATCH ? trigram_key_with_room(in + pos) : trigram_key(in + pos);
  const auto reach = static_cast<uint32_t>(pos - s.lowest);
  chain_position entry = c->head[hash_of(key, c->hash_shift)];
  uint32_t d = distance_back(pos, entry);
  // One walk for both ways of weighing, each in a loop of its own. A distance that does not grow
  // ends the walk as 0 does, with one test for both. Each link is found from the entry itself,
  // whose low bits are its position's slot, so that the loads of the walk wait on one another
  // and not on the distance too.
  const auto walk = [&](auto weigh) DOZU_LAMBDA_INLINE {
    for (int32_t steps = 0; d - 1 < reach; ++steps) {
      const int32_t k = pos - static_cast<int32_t>(d);
      if (steps >= chain_first_steps && static_cast<int32_t>(d) < steps * chain_sparsest_gap)
          [[unlikely]] {
        *rest = s;
        *top = k;
        return chain_answer::dense;
      }
      if (weigh(k)) break;
      entry = c->prev[slot_of(entry)];
      const uint32_t farther = distance_back(pos, entry);
      d = farther > d ? farther : 0;
    }
    *found = finish_match_scan(s);
    return chain_answer::settled;
  };
  if (s.limit >= static_cast<int32_t>(sizeof(uint64_t))) {
    uint64_t here_word;
    std::memcpy(&here_word, in + pos, sizeof here_word);
    return walk([&](int32_t k) DOZU_LAMBDA_INLINE { return weigh_by_word(&s, k, here_word); });
  }
  // Near the end of the input, where a word would reach past it.
  return walk([&](int32_t k) DOZU_LAMBDA_INLINE { return weigh_candidate(&s, k); });
}

// How many positions from pos on, up to count, are literals for want of any candidate, each
// linked once it is proven so: in data that does not compress, nearly every position has no
// entry of its hash in its window, and this settles it with one table load and no search. The
// first position with a candidate is left unlinked, for chain_search. Needs the
// positions below pos linked, the window of pos linked whole, and pos + count + 1 <= n, so that
// every key is read as one word.
DOZU_ALWAYS_INLINE int32_t chain_prove_literals(trigram_chain* c, const uint8_t* in, int32_t pos,
                                                int32_t count) {
  using namespace chain_detail;
  DOZU_ASSERT(c->linked == pos && window_linked(c, pos));
  chain_position* const head = c->head;
  chain_position* const prev = c->prev;
  const int32_t shift = c->hash_shift;
  // Proves p a literal and links it, or says that it may start a match.
  const auto prove = [&](int32_t p, uint32_t reach) DOZU_LAMBDA_INLINE {
    const uint32_t key = trigram_key_with_room(in + p);
    const uint32_t h = hash_of(key, shift);
    const chain_position e = head[h];
    if (window_has_trigram(c, in, p, key, distance_back(p, e), reach)) return false;
    prev[slot_of(p)] = e;
    head[h] = static_cast<chain_position>(p);
    return true;
  };
  const int32_t end = pos + count;
  int32_t p = pos;
  // Windows grow with p over the first positions; after them every window reaches as far.
  while (p < end && p < DOZU_FAR_MAX_DISTANCE && prove(p, static_cast<uint32_t>(p))) ++p;
  if (p >= DOZU_FAR_MAX_DISTANCE)
    while (p < end && prove(p, DOZU_FAR_MAX_DISTANCE)) ++p;
  c->linked = p;
  return p - pos;
}

}  // namespace dozu

#endif
