// The earlier positions whose first three bytes share a hash, linked nearest first: in most
// windows only a few candidates can start a match, and walking them settles a position in far
// less time than scanning the whole window. Beside it, a second chain links the positions by
// their first long_key_bytes: where many candidates share a short prefix, as the rows of a table
// do, the longest match is mostly among the few that share the long key, and only when none does
// need the trigram chain's candidates be weighed, all of them then shorter than the long key.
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

// The bytes of the second chain's key. Five measured best on tables: with four, too many
// candidates share the key and lose; with six or eight, too few answers reach it, and the
// trigram chain is walked after it more often.
constexpr int32_t long_key_bytes = 5;
// The second chain's heads: a quarter of the trigram chain's, as it is walked only where a
// position's window has candidates, and its false ones cost a compare, not a search.
constexpr int32_t long_head_bits(int32_t head_bits) {
  return head_bits - 2 < chain_fewest_bits ? chain_fewest_bits : head_bits - 2;
}
// The entries of the trigram chain alone, of 2^head_bits heads.
constexpr int32_t trigram_chain_entries(int32_t head_bits) {
  return (int32_t{1} << head_bits) + chain_slots;
}
// The entries of both chains for a trigram chain of 2^head_bits heads.
constexpr int32_t chain_entries(int32_t head_bits) {
  return trigram_chain_entries(head_bits) + (int32_t{1} << long_head_bits(head_bits)) + chain_slots;
}

// Both chains share one order of linking, and one pair of bounds tells which windows the
// trigram chain holds whole. Linking a position costs about as much again in the long chain,
// which pays only where the trigram chain's walks are long: the encoder works in stretches of
// chain_stretch positions and links the long chain only through the stretches whose windows
// are dense with candidates (see start_chain_stretch), when it also links the window before the
// stretch into it. A position is linked into it only where long_key_room bytes from it lie
// inside the input; no position searched with a long key has a candidate beyond that.
struct trigram_chain {
  chain_position* head;       // per hash, the nearest linked position with it
  chain_position* prev;       // per position modulo chain_slots, the next farther one with its hash
  int32_t hash_shift;         // 32 less the bits of a hash
  chain_position* long_head;  // the same for the long key; null where there are no long tables
  chain_position* long_prev;
  int32_t long_hash_shift;   // 64 less the bits of a long key's hash
  int32_t linked;            // the positions below this have been linked or left out
  int32_t unlinked_end;      // some below this were left out: a window reaching below it is scanned
  int32_t long_from;         // while it is linked, the long chain holds the positions from this
                             // one up to linked
  bool long_cleared;         // the long chain's tables have been cleared
  int32_t dense_windows;     // searches cut short for density in this stretch
  int32_t long_walk_budget;  // the steps a long walk may take on average for the long chain to
                             // pay, against the path's block scans (search_table)
  int32_t long_excess;       // the long walks' steps in this stretch past long_walk_budget each
  int32_t long_rest;         // stretches still to take without the long chain after one that
                             // did not pay
  int32_t long_backoff;      // how many the next such stretch sets long_rest to
};

// Which chains a search links and walks: the trigram chain alone, or the long chain too.
enum class chain_mode { trigrams, with_long };

// The positions that the encoder takes in one mode.
constexpr int32_t chain_stretch = 4096;

// The bytes a long key is read from, as one word.
constexpr int32_t long_key_room = 8;
static_assert(long_key_bytes <= long_key_room);

// Both chains in the caller's chain_entries(head_bits) entries, or the trigram chain alone in
// trigram_chain_entries(head_bits) where with_long is false (a workspace of the size that the
// call took before it had the long chain). Only the trigram chain's tables are cleared: most
// inputs never link the long chain, whose tables are cleared when it is first linked
// (start_chain_stretch).
// Where clear is false, the tables keep what an earlier chain left in them, which serves as well:
// an entry that is no position of the window is weighed and loses, as one from 2^16 positions
// ago does. long_walk_budget is the search path's (search_table).
void open_chain(trigram_chain* c, chain_position* entries, int32_t head_bits, bool with_long,
                bool clear, int32_t long_walk_budget);

// Points the tables of c into entries as open_chain lays them out, and leaves the rest of c as
// it is: for a chain whose entries the caller has moved.
void place_chain_tables(trigram_chain* c, chain_position* entries, int32_t head_bits,
                        bool with_long);

enum class chain_answer {
  settled,   // *found is the answer
  dense,     // every candidate above *top is weighed into *rest; the block scan takes the rest
  unlinked,  // the window reaches positions left out: the block searches scan it whole
};

namespace chain_detail {

// Once this many candidates are walked, the walk goes on only while they lie at least
// chain_sparsest_gap positions apart on average; in a denser window, scanning the rest of it in
// blocks costs less.
constexpr int32_t chain_first_steps = 16;
constexpr int32_t chain_sparsest_gap = 20;
// So no walk weighs more candidates than this: each past the first ones lies
// steps * chain_sparsest_gap or more back, and none more than DOZU_FAR_MAX_DISTANCE.
constexpr int32_t longest_walk = DOZU_FAR_MAX_DISTANCE / chain_sparsest_gap + 1;
static_assert(longest_walk > chain_first_steps);
// Past this many positions since the last search (inside a long match), linking each costs more
// than scanning the windows that still reach them in blocks, and they are left out. Archives
// and table rows hold many matches of a few hundred bytes, whose windows are then cheaper to
// walk linked.
constexpr int32_t chain_gap_limit = 1024;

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

// The bits of a word loaded from memory that hold its first long_key_bytes bytes.
constexpr uint64_t long_key_mask = std::endian::native == std::endian::big
                                       ? ~uint64_t{0} << (64 - 8 * long_key_bytes)
                                       : ~uint64_t{0} >> (64 - 8 * long_key_bytes);

DOZU_ALWAYS_INLINE uint64_t word_at(const uint8_t* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// The long key's hash from the word at a position: any function of its first long_key_bytes
// bytes, as the walk rejects the false candidates by their bytes.
DOZU_ALWAYS_INLINE uint32_t long_hash_of(uint64_t word, int32_t shift) {
  return static_cast<uint32_t>(((word & long_key_mask) * 0x9E3779B97F4A7C15u) >> shift);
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

// Links the positions from `from` up to `to` into the trigram chain alone, each to the nearest
// farther one of its hash.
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

// The same into both chains, for positions with long_key_room bytes before n.
DOZU_ALWAYS_INLINE void link_both(trigram_chain* c, const uint8_t* in, int32_t from, int32_t to) {
  chain_position* const head = c->head;
  chain_position* const prev = c->prev;
  chain_position* const long_head = c->long_head;
  chain_position* const long_prev = c->long_prev;
  const int32_t shift = c->hash_shift;
  const int32_t long_shift = c->long_hash_shift;
  for (int32_t p = from; p < to; ++p) {
    const uint64_t word = word_at(in + p);
    const uint32_t h = hash_of(trigram_key_with_room(in + p), shift);
    const uint32_t g = long_hash_of(word, long_shift);
    prev[slot_of(p)] = head[h];
    head[h] = static_cast<chain_position>(p);
    long_prev[slot_of(p)] = long_head[g];
    long_head[g] = static_cast<chain_position>(p);
  }
}

// Links the positions from `from` up to `to`, each with long_key_room bytes before n, into the
// long chain alone, where the trigram chain holds them already.
DOZU_ALWAYS_INLINE void link_long(trigram_chain* c, const uint8_t* in, int32_t from, int32_t to) {
  chain_position* const long_head = c->long_head;
  chain_position* const long_prev = c->long_prev;
  const int32_t long_shift = c->long_hash_shift;
  for (int32_t p = from; p < to; ++p) {
    const uint32_t g = long_hash_of(word_at(in + p), long_shift);
    long_prev[slot_of(p)] = long_head[g];
    long_head[g] = static_cast<chain_position>(p);
  }
}

// Links the positions from c->linked up to pos into the trigram chain, and, with the long
// chain, those below n - long_key_room + 1 into it too.
template <chain_mode mode>
DOZU_ALWAYS_INLINE void link_range(trigram_chain* c, const uint8_t* in, int32_t pos, int32_t n) {
  int32_t from = c->linked;
  if constexpr (mode == chain_mode::with_long) {
    const int32_t both_end = pos < n - long_key_room + 1 ? pos : n - long_key_room + 1;
    if (from < both_end) {
      link_both(c, in, from, both_end);
      from = both_end;
    }
  }
  link_positions(c, in, from, pos);
}

template <chain_mode mode>
DOZU_ALWAYS_INLINE void link_up_to(trigram_chain* c, const uint8_t* in, int32_t pos, int32_t n) {
  if (pos - c->linked > chain_gap_limit) {
    c->unlinked_end = pos;
  } else {
    link_range<mode>(c, in, pos, n);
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

// weigh_by_word for the long chain, whose candidates must share the long key of pos: one
// that does not is another key of the same hash, and is passed over, so that the walk's best is
// the best of the candidates that share the key.
DOZU_ALWAYS_INLINE bool weigh_long(match_scan* s, int32_t k, uint64_t here_word) {
  if (((word_at(s->in + k) ^ here_word) & long_key_mask) != 0) return false;
  return weigh_by_word(s, k, here_word);
}

// weigh_by_word for the trigram chain once the long chain has shown that no candidate in the
// window shares the long key: each agrees on fewer bytes, as one word compare tells (the bits
// past the key are set so that it never reads as agreeing throughout), and the first to reach
// long_key_bytes - 1 is the nearest of the longest. Needs limit >= long_key_room.
DOZU_ALWAYS_INLINE bool weigh_short(match_scan* s, int32_t k, uint64_t here_word) {
  constexpr int32_t longest = long_key_bytes - 1;
  const uint64_t diff = (word_at(s->in + k) ^ here_word) | ~long_key_mask;
  const int32_t agree = first_differing_byte(diff);
  const int32_t length = agree < longest ? agree : longest;
  const bool better = length > s->best.length;
  s->best.distance = better ? s->pos - k : s->best.distance;
  s->best.length = better ? length : s->best.length;
  return length >= longest;
}

// Walks a chain from entry, nearest first, giving weigh each candidate k in the window of pos
// until weigh says that no farther one can win: returns -1 then, or when the walk leaves the
// window. In a dense window, returns the candidate it stopped at, unweighed, for the block
// scan. A distance that does not grow ends the walk as 0 does, with one test for both: the
// first entry that does not, or that leaves the window, is one from before the window, and so
// are all after it. Each link is found from the entry itself, whose low bits are its
// position's slot, so that the loads of the walk wait on one another and not on the distance.
template <class Weigh>
DOZU_ALWAYS_INLINE int32_t walk_chain(const chain_position* links, chain_position entry,
                                      int32_t pos, uint32_t reach, Weigh weigh) {
  uint32_t d = distance_back(pos, entry);
  for (int32_t steps = 0; d - 1 < reach; ++steps) {
    const int32_t k = pos - static_cast<int32_t>(d);
    if (steps >= chain_first_steps && static_cast<int32_t>(d) < steps * chain_sparsest_gap)
        [[unlikely]]
      return k;
    if (weigh(k)) break;
    entry = links[slot_of(entry)];
    const uint32_t farther = distance_back(pos, entry);
    d = farther > d ? farther : 0;
  }
  return -1;
}

}  // namespace chain_detail

// Links every position of the window of start into a fresh chain, so that the search may begin
// at start with the whole window as its history, as the parallel call's pieces do. Needs
// start + 3 <= n, so that every key is one word. The long chain is left unlinked: a stretch
// that takes it links the window into it as it starts (start_chain_stretch).
inline void link_window_before(trigram_chain* c, const uint8_t* in, int32_t start) {
  DOZU_ASSERT(c->linked == 0 && c->unlinked_end == 0);
  // No window from start on reaches below the first position linked here.
  c->unlinked_end = window_lowest(start);
  chain_detail::link_positions(c, in, c->unlinked_end, start);
  c->linked = start;
}

// The mode of the stretch of positions from pos on, given the mode of the stretch before it;
// links the window of pos into the long chain where the long chain starts to be linked. The
// long chain pays where the trigrams of the window before pos occur there dense_candidates
// times or more on average (about 30 in tables, 1 to 3 in text and most other data), and only
// while its own walks stay within long_walk_budget steps on average: after a stretch where they
// did not, it waits a stretch, then twice as many after each such stretch again. Out of line:
// it runs once a stretch, and keeps the finder's loop as small as without the long chain.
chain_mode start_chain_stretch(trigram_chain* c, const uint8_t* in, int32_t pos, int32_t n,
                               chain_mode before);

// Takes a fresh chain to start, with the window before it left out: the block searches then
// weigh each window that reaches below start, as they do after a long match.
inline void leave_window_before(trigram_chain* c, int32_t start) {
  DOZU_ASSERT(c->linked == 0 && c->unlinked_end == 0);
  c->linked = start;
  c->unlinked_end = start;
}

// Whether every position in the window of pos has been linked.
DOZU_ALWAYS_INLINE bool window_linked(const trigram_chain* c, int32_t pos) {
  return window_lowest(pos) >= c->unlinked_end;
}

// The single search's answer at pos from the candidates on the chains, nearest first. Links
// every position below pos first, so pos must never fall from one call to the next; n - pos must
// be at least DOZU_MIN_MATCH. Inline, as the finder asks it for nearly every token: the walk is
// short, and a call would cost as much.
template <chain_mode mode>
DOZU_ALWAYS_INLINE chain_answer chain_search(trigram_chain* c, const uint8_t* in, int32_t pos,
                                             int32_t n, match_scan* rest, int32_t* top,
                                             match* found) {
  using namespace chain_detail;
  DOZU_ASSERT(pos >= c->linked && n - pos >= DOZU_MIN_MATCH);
  link_up_to<mode>(c, in, pos, n);
  match_scan s = start_match_scan(in, pos, n);
  // The window of pos linked whole, as window_linked says, from the scan's own lowest position.
  if (s.lowest < c->unlinked_end) return chain_answer::unlinked;
  const auto reach = static_cast<uint32_t>(pos - s.lowest);
  // A walk cut short in a dense window leaves the rest of it to the block scan.
  const auto settle = [&](int32_t cut) DOZU_LAMBDA_INLINE {
    if (cut >= 0) [[unlikely]] {
      *rest = s;
      *top = cut;
      return chain_answer::dense;
    }
    *found = finish_match_scan(s);
    return chain_answer::settled;
  };
  if (s.limit < long_key_room) {
    // Near the end of the input, where a word would reach past it.
    const uint32_t key =
        n - pos > DOZU_MIN_MATCH ? trigram_key_with_room(in + pos) : trigram_key(in + pos);
    return settle(walk_chain(c->prev, c->head[hash_of(key, c->hash_shift)], pos, reach,
                             [&](int32_t k) DOZU_LAMBDA_INLINE { return weigh_candidate(&s, k); }));
  }
  const uint64_t here = word_at(in + pos);
  const chain_position nearest = c->head[hash_of(trigram_key_with_room(in + pos), c->hash_shift)];
  const auto walk_trigrams = [&]() DOZU_LAMBDA_INLINE {
    return settle(walk_chain(c->prev, nearest, pos, reach, [&](int32_t k) DOZU_LAMBDA_INLINE {
      return weigh_by_word(&s, k, here);
    }));
  };
  if (mode == chain_mode::trigrams || s.lowest < c->long_from) return walk_trigrams();
  // A candidate of long_key_bytes or more beats every shorter one, so the long chain's best, if
  // it has one, is the answer.
  int32_t walked = 0;
  int32_t cut = walk_chain(c->long_prev, c->long_head[long_hash_of(here, c->long_hash_shift)], pos,
                           reach, [&](int32_t k) DOZU_LAMBDA_INLINE {
                             ++walked;
                             return weigh_long(&s, k, here);
                           });
  c->long_excess += walked - c->long_walk_budget;
  if (s.best.length >= long_key_bytes) return settle(cut);
  // The long walk was cut short before it found a candidate: nothing is known of the window.
  if (cut >= 0) return walk_trigrams();
  // The long chain held no candidate: every one on the trigram chain is shorter than its key.
  cut = walk_chain(c->prev, nearest, pos, reach,
                   [&](int32_t k) DOZU_LAMBDA_INLINE { return weigh_short(&s, k, here); });
  return settle(cut);
}

// How many positions from pos on, up to count, are literals for want of any candidate, each
// linked once it is proven so: in data that does not compress, nearly every position has no
// entry of its hash in its window, and this settles it with one table load and no search. The
// first position with a candidate is left unlinked, for chain_search. Needs the
// positions below pos linked, the window of pos linked whole, and
// pos + count + long_key_room - 1 <= n, so that every key is read as one word. Links the trigram
// chain alone; the caller links the long chain where it is on.
DOZU_ALWAYS_INLINE int32_t prove_and_link(trigram_chain* c, const uint8_t* in, int32_t pos,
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

namespace chain_detail {

// Undoes the linking of the positions from q up to end, latest first: each one's link is the
// head of its hash as it stood before it, so the heads become what they were before q. Their
// links stay behind, as any value of a slot not yet linked again does.
DOZU_ALWAYS_INLINE void unlink_from(trigram_chain* c, const uint8_t* in, int32_t q, int32_t end) {
  for (int32_t r = end - 1; r >= q; --r)
    c->head[hash_of(trigram_key_with_room(in + r), c->hash_shift)] = c->prev[slot_of(r)];
}

// How many of the span positions from p on, linked already, are literals: near has bit j set
// where the link of p + j lies in its window, and only those may have a candidate. Each is
// walked in order on the chain as linked, which is the chain that the position met when it was
// linked, since every position before it is proven. The first with a candidate is unlinked
// again, with every one after it.
DOZU_ALWAYS_INLINE int32_t settle_linked_span(trigram_chain* c, const uint8_t* in, int32_t p,
                                              uint64_t near, int32_t span) {
  for (; near != 0; near &= near - 1) {
    const int32_t j = std::countr_zero(near);
    const int32_t q = p + j;
    const uint32_t key = trigram_key_with_room(in + q);
    if (window_has_trigram(c, in, q, key, distance_back(q, c->prev[slot_of(q)]),
                           DOZU_FAR_MAX_DISTANCE)) {
      unlink_from(c, in, q, p + span);
      return j;
    }
  }
  return span;
}

}  // namespace chain_detail

// prove_and_link's answer, with the positions past the first window's growth taken a span at a
// time: link_span(c, in, p, span) links the span positions from p on, each of whose windows
// reaches DOZU_FAR_MAX_DISTANCE back, and returns the lanes whose links lie in their windows.
// In data that does not compress, most spans have none, so the proof costs one branch a span,
// and no position's table load waits on the test of the one before it. Spans start at fewest
// positions and double up to most while every position of them is proven: where candidates
// come often, a long span would be linked and unlinked again for little.
template <int32_t fewest, int32_t most, auto link_span>
DOZU_ALWAYS_INLINE int32_t prove_in_spans(trigram_chain* c, const uint8_t* in, int32_t pos,
                                          int32_t count) {
  // The slots of a span's positions hold no link of a window that the span's walks reach.
  static_assert(most <= 64 && most % fewest == 0 && most + DOZU_FAR_MAX_DISTANCE <= chain_slots);
  DOZU_ASSERT(c->linked == pos && window_linked(c, pos));
  const int32_t end = pos + count;
  // The positions whose windows still grow, one by one.
  const int32_t growing = (end < DOZU_FAR_MAX_DISTANCE ? end : DOZU_FAR_MAX_DISTANCE) - pos;
  int32_t p = pos;
  if (growing > 0) {
    p += prove_and_link(c, in, pos, growing);
    if (p - pos < growing) return p - pos;
  }
  int32_t span = fewest;
  while (end - p >= fewest) {
    if (end - p < span) span = fewest;
    const uint64_t near = link_span(c, in, p, span);
    const int32_t proven =
        near == 0 ? span : chain_detail::settle_linked_span(c, in, p, near, span);
    p += proven;
    if (proven < span) {
      c->linked = p;
      return p - pos;
    }
    span = span < most ? 2 * span : most;
  }
  c->linked = p;
  return p - pos + prove_and_link(c, in, p, end - p);
}

// prove_in_spans in plain code, for the paths without vectors of their own for it.
int32_t prove_literals_plainly(trigram_chain* c, const uint8_t* in, int32_t pos, int32_t count);

}  // namespace dozu

#endif
