// The three searches, written once over a path's vector operations: 64 start positions at a
// time are tested on three bytes at once, and only those that agree on all three are weighed.
//
// A path's source file switches to its instruction set, includes this file, and instantiates
// these templates with its operations in its own namespace. Everything here is a template of
// those operations or has internal linkage, so nothing built here for one instruction set can
// stand in for the code of another, whatever the order of includes.
//
// The operations V of a path, on vectors of V::lanes bytes (scan_block a multiple of it), are
// the concept search_ops below. A path derives them from ops_defaults and overrides the traits
// it needs.
#ifndef DOZU_ENCODER_PATHS_GENERIC_H
#define DOZU_ENCODER_PATHS_GENERIC_H

#include <bit>
#include <concepts>
#include <cstdint>

#include "dozu/common/compiler.h"
#include "dozu/dozu.h"
#include "dozu/encoder/chain.h"
#include "dozu/encoder/scan.h"
#include "dozu/encoder/search.h"

namespace dozu::generic {

// The traits a path may set, with the value each has where it does not.
struct ops_defaults {
  // The twelve compares of a pair block do not fit in the vector registers.
  static constexpr bool few_registers = false;
  // Where a compare costs far less than weighing a hit: how many bytes of the prefix to test on
  // the blocks with a hit (see keep_agreeing_prefix); 0 tests none.
  static constexpr int32_t prefix_tested = 0;
  // The long chain's budget (search_table): a block of several vectors costs more than the
  // longest walk, so the walks' length never turns the long chain off.
  static constexpr int32_t long_walk_budget = chain_detail::longest_walk;
};

// vec                        the vector type; a lane set is what equal, both and either give
// broadcast(b)               every lane the byte b
// load(p)                    V::lanes bytes from p on, at any alignment
// equal(a, b)                the lanes where the bytes of a and b are equal
// both(x, y), either(x, y)   the lanes set in both, in either
// any(x)                     whether any lane is set
// mask(x)                    lane j as bit j, or else block_mask(const vec*), a whole block's
//                            lanes (lane j of vector i as bit i * lanes + j) at once
// and, where equal is dear, optionally differ(a, b) and agree(d) (see agreeing below).
template <class V>
concept search_ops = std::derived_from<V, ops_defaults> && scan_block % V::lanes == 0 &&
                     requires(typename V::vec a, const uint8_t* p, const typename V::vec* block) {
  { V::broadcast(uint8_t{0}) } -> std::same_as<typename V::vec>;
  { V::load(p) } -> std::same_as<typename V::vec>;
  { V::equal(a, a) } -> std::same_as<typename V::vec>;
  { V::both(a, a) } -> std::same_as<typename V::vec>;
  { V::either(a, a) } -> std::same_as<typename V::vec>;
  { V::any(a) } -> std::same_as<bool>;
  requires requires {
    { V::mask(a) } -> std::unsigned_integral;
  } || requires {
    { V::block_mask(block) } -> std::same_as<uint64_t>;
  };
};

// Block-wide forms of the operations: a block is scan_block lanes, in vectors of V::lanes.
template <class V>
constexpr int block_vectors = scan_block / V::lanes;

template <class V>
struct lane_block {
  typename V::vec v[block_vectors<V>];
};

// The lanes of one vector, offset bytes into the block, where the bytes from p on are byte, and
// so on for each further pair. A path whose equal is dear may give differ(a, b), which both
// joins, and agree(d), the lanes where no difference was joined in: it then turns the
// differences into lanes once.
template <class V, class... More>
DOZU_ALWAYS_INLINE typename V::vec differences(int offset, const uint8_t* p, typename V::vec byte,
                                               More... more) {
  const typename V::vec d = V::differ(V::load(p + offset), byte);
  if constexpr (sizeof...(more) == 0) {
    return d;
  } else {
    return V::both(d, differences<V>(offset, more...));
  }
}

template <class V, class... More>
DOZU_ALWAYS_INLINE typename V::vec agreeing(int offset, const uint8_t* p, typename V::vec byte,
                                            More... more) {
  if constexpr (requires { V::differ(byte, byte); }) {
    return V::agree(differences<V>(offset, p, byte, more...));
  } else {
    const typename V::vec e = V::equal(V::load(p + offset), byte);
    if constexpr (sizeof...(more) == 0) {
      return e;
    } else {
      return V::both(e, agreeing<V>(offset, more...));
    }
  }
}

template <class V, class... More>
DOZU_ALWAYS_INLINE lane_block<V> agreeing_block(const uint8_t* p, typename V::vec byte,
                                                More... more) {
  lane_block<V> r;
  for (int i = 0; i < block_vectors<V>; ++i) r.v[i] = agreeing<V>(i * V::lanes, p, byte, more...);
  return r;
}

template <class V>
DOZU_ALWAYS_INLINE lane_block<V> both(const lane_block<V>& x, const lane_block<V>& y) {
  lane_block<V> r;
  for (int i = 0; i < block_vectors<V>; ++i) r.v[i] = V::both(x.v[i], y.v[i]);
  return r;
}

template <class V>
DOZU_ALWAYS_INLINE lane_block<V> either(const lane_block<V>& x, const lane_block<V>& y) {
  lane_block<V> r;
  for (int i = 0; i < block_vectors<V>; ++i) r.v[i] = V::either(x.v[i], y.v[i]);
  return r;
}

template <class V>
DOZU_ALWAYS_INLINE typename V::vec any_of_block(const lane_block<V>& x) {
  typename V::vec a = x.v[0];
  for (int i = 1; i < block_vectors<V>; ++i) a = V::either(a, x.v[i]);
  return a;
}

template <class V>
DOZU_ALWAYS_INLINE bool any_lane(const lane_block<V>& x) {
  return V::any(any_of_block(x));
}

template <class V>
DOZU_ALWAYS_INLINE uint64_t block_mask(const lane_block<V>& x) {
  if constexpr (requires { V::block_mask(x.v); }) {
    return V::block_mask(x.v);
  } else {
    uint64_t m = 0;
    for (int i = 0; i < block_vectors<V>; ++i) m |= uint64_t{V::mask(x.v[i])} << (i * V::lanes);
    return m;
  }
}

// Whether the path tests more of the prefix on the blocks with a hit (see keep_agreeing_prefix).
template <class V>
constexpr bool tests_prefix = V::prefix_tested > 0;

// Keeps the lanes of x whose candidates, at at + lane, also agree with s.pos on its bytes from from
// on, short of its best length and of V::prefix_tested: a winner agrees on every byte up to the
// best length, so the hits that do not are dropped before they are weighed one by one. Each
// compared byte lies before n: every candidate lies before s.pos, and i < best.length < limit.
template <class V>
DOZU_ALWAYS_INLINE void keep_agreeing_prefix(lane_block<V>* x, const match_scan& s,
                                             const uint8_t* at, int32_t from) {
  DOZU_ASSERT(at + scan_block - 1 < s.in + s.pos && s.best.length < s.limit);
  const int32_t upto = s.best.length < V::prefix_tested ? s.best.length : V::prefix_tested;
  for (int32_t i = from; i < upto; ++i)
    *x = both(*x, agreeing_block<V>(at + i, V::broadcast(s.in[s.pos + i])));
}

// Bits 0 to top set.
static DOZU_ALWAYS_INLINE uint64_t lanes_up_to(int32_t top) {
  return (uint64_t{2} << top) - 1;
}

constexpr uint64_t every_lane = ~uint64_t{0};

// The walk over the window below the nearest block, shared by every search: the blocks from the
// one holding top down to lowest, each given to visit(block, lanes) with the lanes still to
// weigh, until visit says the walk is over. hits(block) gives the lanes of a block with a hit,
// or none, so that quiet blocks run in a loop of their own; visit is called for the rest.
// Returns the highest candidate left unweighed: lowest - 1 when the walk reached the end.
template <class V, class Hits, class Visit>
DOZU_ALWAYS_INLINE int32_t walk_blocks(const uint8_t* in, int32_t top, int32_t lowest, Hits hits,
                                       Visit visit) {
  DOZU_ASSERT(top >= lowest - 1);
  // Blocks start on 64-byte boundaries, so that the loads at offset 0 never straddle two cache
  // lines; the lanes of the first block above top were weighed before.
  const auto misalignment =
      static_cast<int32_t>(reinterpret_cast<uintptr_t>(in + top) % scan_block);
  int32_t block = top - misalignment;
  if (block >= lowest) {
    if (visit(block, lanes_up_to(misalignment))) return block - 1;
    // Every lane of the blocks below is still to weigh, so the loop carries nothing but block.
    // Testing two or four blocks per trip measured slower on every path but AVX2's pair search,
    // and that by no more than the noise.
    for (block -= scan_block; block >= lowest; block -= scan_block) {
      if (!V::any(hits(block))) [[likely]]
        continue;
      if (visit(block, every_lane)) return block - 1;
    }
    top = block + scan_block - 1;
  }
  // What is left, fewer than 64, as the low lanes of a block at the far end of the window.
  if (top >= lowest) visit(lowest, lanes_up_to(top - lowest));
  return lowest - 1;
}

// The single search.
template <class V>
struct block_probes {
  typename V::vec first;     // the byte at pos
  typename V::vec second;    // the byte at pos + 1
  typename V::vec third;     // the byte at pos + 2
  typename V::vec at_probe;  // the byte at pos + probe
  const uint8_t* probed;     // in + probe, where probe is the best length so far: a winner must
                             // agree on this byte too; a pointer, so each load is one address mode
};

template <class V>
DOZU_ALWAYS_INLINE block_probes<V> probes_at(const match_scan& s) {
  return {V::broadcast(s.in[s.pos]), V::broadcast(s.in[s.pos + 1]), V::broadcast(s.in[s.pos + 2]),
          V::broadcast(s.in[s.pos + s.best.length]), s.in + s.best.length};
}

// The lanes of the block at block that agree with pos on the bytes at 0, 1 and probe.
template <class V>
DOZU_ALWAYS_INLINE lane_block<V> probe_block(const match_scan& s, const block_probes<V>& p,
                                             int32_t block) {
  // Every probed byte lies before n: the block ends before pos, and probe < limit.
  DOZU_ASSERT(block >= 0 && block + scan_block <= s.pos && p.probed - s.in < s.limit);
  const uint8_t* b = s.in + block;
  return agreeing_block<V>(b, p.first, b + 1, p.second, p.probed + block, p.at_probe);
}

// Weighs the hits among the given lanes of the block at block. True when the search is over.
// Only the first block holds near candidates, so once it is weighed every candidate left is far.
template <class V>
DOZU_ALWAYS_INLINE bool search_block(match_scan* s, block_probes<V>* p, int32_t block,
                                     uint64_t lanes) {
  lane_block<V> probed = probe_block(*s, *p, block);
  if (!any_lane(probed)) [[likely]]
    return false;
  // Once a match is known the probe has moved past byte 2, and most hits then fail there; testing
  // it on the blocks with a hit alone spares their weighing at no cost to the quiet blocks. It is
  // joined before the lanes become a mask, so that they become one only once.
  if (s->best.length > scan_length_floor)
    probed = both(probed, agreeing_block<V>(s->in + block + 2, p->third));
  if constexpr (tests_prefix<V>) keep_agreeing_prefix(&probed, *s, s->in + block, 3);
  const uint64_t hits = block_mask(probed) & lanes;
  if (hits == 0) return false;
  if (weigh_hits(s, block, hits) || s->best.length >= s->far_limit) return true;
  p->probed = s->in + s->best.length;
  p->at_probe = V::broadcast(s->in[s->pos + s->best.length]);
  return false;
}

// Weighs the far blocks from top down (every candidate above top has been weighed).
template <class V>
DOZU_ALWAYS_INLINE void search_far(match_scan* s, int32_t top) {
  // The nearest block, which alone holds near candidates, is always weighed first.
  DOZU_ASSERT(top < s->pos - scan_block);
  block_probes<V> p = probes_at<V>(*s);
  walk_blocks<V>(
      s->in, top, s->lowest,
      [&](int32_t block) DOZU_LAMBDA_INLINE { return any_of_block(probe_block(*s, p, block)); },
      [&](int32_t block, uint64_t lanes)
          DOZU_LAMBDA_INLINE { return search_block(s, &p, block, lanes); });
}

// The single search from top down, every candidate above top having been weighed into s: from
// pos - 1 for the whole window, or past the candidates that another search has weighed.
template <class V>
DOZU_ALWAYS_INLINE void search_below(match_scan* s, int32_t top) {
  // Both callers start within the window, and a search that reached the limit has stopped.
  DOZU_ASSERT(top < s->pos && top >= s->lowest && s->best.length < s->limit);
  if (s->pos - s->lowest < scan_block) {
    scan_one_by_one(s, top, s->lowest);
    return;
  }
  const int32_t nearest = s->pos - scan_block;
  if (top >= nearest) {
    block_probes<V> p = probes_at<V>(*s);
    if (search_block(s, &p, nearest, lanes_up_to(top - nearest))) return;
    top = nearest - 1;
  }
  if (s->best.length < s->far_limit) search_far<V>(s, top);
}

template <class V>
match find_match(const uint8_t* in, int32_t pos, int32_t n) {
  match_scan s = start_match_scan(in, pos, n);
  if (s.limit < DOZU_MIN_MATCH) return literal_token;
  search_below<V>(&s, pos - 1);
  return finish_match_scan(s);
}

// The pair search. Candidate block + j for pos + 1 is block + j + 1: the same distance, the
// same lanes.
template <class V>
struct pair_probes {
  typename V::vec first;       // the byte at pos
  typename V::vec second;      // the byte at pos + 1, the first of pos + 1
  typename V::vec third;       // the byte at pos + 2, the second of pos + 1
  typename V::vec next_probe;  // the byte at pos + 1 + probe
  const uint8_t* next_probed;  // in + 1 + probe, where probe is the best length at pos + 1 so far
};

// The compares of the block at block: bytes 1 and 2 of pos, which are bytes 0 and 1 of pos + 1,
// byte 0 of pos and byte probe of pos + 1.
template <class V>
struct pair_lanes {
  lane_block<V> shared, first, probe;
};

template <class V>
DOZU_ALWAYS_INLINE pair_lanes<V> pair_lanes_at(const match_scan& t, const pair_probes<V>& p,
                                               int32_t block) {
  // Every loaded byte lies before n: block + 64 <= pos, and probe < n - pos - 1.
  DOZU_ASSERT(block >= 0 && block + scan_block < t.pos && p.next_probed - t.in - 1 < t.limit);
  const uint8_t* b = t.in + block;
  return {agreeing_block<V>(b + 1, p.second, b + 2, p.third), agreeing_block<V>(b, p.first),
          agreeing_block<V>(p.next_probed + block, p.next_probe)};
}

// The lanes of the block with a hit for either position.
template <class V>
DOZU_ALWAYS_INLINE typename V::vec pair_block_hits(const pair_lanes<V>& l) {
  // A hit needs the shared bytes and one of the others: one test for both positions.
  return any_of_block(both(l.shared, either(l.first, l.probe)));
}

// The lanes of the block with a hit for pos + 1.
template <class V>
DOZU_ALWAYS_INLINE uint64_t next_hits(const pair_lanes<V>& l, const match_scan& t, int32_t block) {
  if constexpr (tests_prefix<V>) {
    lane_block<V> x = both(l.shared, l.probe);
    // The shared bytes are bytes 0 and 1 of pos + 1.
    keep_agreeing_prefix(&x, t, t.in + block + 1, 2);
    return block_mask(x);
  } else {
    return block_mask(both(l.shared, l.probe));
  }
}

// Both searches of the pair in one block. True when the pair is over: pos found a match of 3 or
// more, or pos + 1 can gain no more; either way pos goes on alone from the next block.
template <class V>
DOZU_ALWAYS_INLINE bool search_pair_block(match_scan* s, match_scan* t, pair_probes<V>* p,
                                          int32_t block, uint64_t lanes) {
  // On a path with few vector registers, holding all of the quiet test's compares live across
  // its branch spills registers in the quiet loop: there a block with a hit compares again.
  if constexpr (V::few_registers) DOZU_FORGET_LOADS();
  const pair_lanes<V> l = pair_lanes_at(*t, *p, block);
  if (!V::any(pair_block_hits(l))) [[likely]]
    return false;
  // A hit at pos ends the pair, so few blocks hold one: its lanes become a mask only then.
  const lane_block<V> here_lanes = both(l.shared, l.first);
  const uint64_t here = any_lane(here_lanes) ? block_mask(here_lanes) & lanes : 0;
  const uint64_t next = next_hits(l, *t, block) & lanes;
  bool over = false;
  if (next != 0) {
    if (weigh_hits(t, block + 1, next) || t->best.length >= t->far_limit) {
      over = true;
    } else {
      p->next_probed = t->in + 1 + t->best.length;
      p->next_probe = V::broadcast(t->in[t->pos + t->best.length]);
    }
  }
  // pos still has its starting best, so a hit on bytes 0 to 2 is a match of 3 or more.
  if (here != 0) {
    weigh_hits(s, block, here);
    over = true;
  }
  return over;
}

template <class V>
match_pair find_match_pair(const uint8_t* in, int32_t pos, int32_t n) {
  // The windows of pos and pos + 1 must differ by one candidate at each end, and pos + 1 must
  // have room for a match; elsewhere pos is searched alone.
  if (pos < DOZU_FAR_MAX_DISTANCE || n - pos < DOZU_MIN_MATCH + 1)
    return {find_match<V>(in, pos, n), literal_token, false};
  match_scan s = start_match_scan(in, pos, n);
  match_scan t = start_match_scan(in, pos + 1, n);
  pair_probes<V> p{V::broadcast(in[pos]), V::broadcast(in[pos + 1]), V::broadcast(in[pos + 2]),
                   V::broadcast(in[pos + 1 + t.best.length]), in + 1 + t.best.length};
  // The same walk as the single search: the nearest block whole, then aligned blocks.
  int32_t top = pos - scan_block - 1;
  if (!search_pair_block(&s, &t, &p, pos - scan_block, every_lane)) {
    top = walk_blocks<V>(
        in, top, s.lowest,
        [&](int32_t block)
            DOZU_LAMBDA_INLINE { return pair_block_hits(pair_lanes_at(t, p, block)); },
        [&](int32_t block, uint64_t lanes)
            DOZU_LAMBDA_INLINE { return search_pair_block(&s, &t, &p, block, lanes); });
  }
  // Where the pair ended early, pos goes on alone; pos + 1 has its answer, as it can gain no
  // more or will be dropped for the match at pos.
  if (s.best.length < s.far_limit && top >= s.lowest) search_far<V>(&s, top);
  const match here = finish_match_scan(s);
  if (here.distance != 0) return {here, literal_token, false};
  return {here, finish_match_scan(t), true};
}

// The literal run: lane k of a block stands for the candidate k + j of position pos + j, all at
// the distance pos - k, so one pass over the window serves every position of the run.
// A run position needs its own byte and the two after it; positions are tested two by two.
constexpr int32_t run_bytes = literal_run_width + 2;
static_assert(literal_run_width % 2 == 0);
constexpr int32_t run_full_blocks = DOZU_FAR_MAX_DISTANCE / scan_block;

static DOZU_ALWAYS_INLINE int32_t run_block_at(int32_t pos, int32_t i) {
  // The last block starts at the far end of the window; the lanes it shares with the block
  // before stand for candidates in the window too.
  return i < run_full_blocks ? pos - scan_block * (i + 1) : pos - DOZU_FAR_MAX_DISTANCE;
}

// Lane k is set when the byte at at + k + j is the byte at pos + j.
template <class V>
DOZU_ALWAYS_INLINE typename V::vec run_compare(const uint8_t* at, const typename V::vec* bytes,
                                               int j) {
  return V::equal(V::load(at + j), bytes[j]);
}

// The lanes of one vector at at where any position of the run has a trigram.
template <class V>
DOZU_ALWAYS_INLINE typename V::vec run_hits(const uint8_t* at, const typename V::vec* bytes) {
  // Positions j and j + 1 both need bytes j + 1 and j + 2.
  typename V::vec e0 = run_compare<V>(at, bytes, 0);
  typename V::vec e1 = run_compare<V>(at, bytes, 1);
  typename V::vec e2 = run_compare<V>(at, bytes, 2);
  typename V::vec e3 = run_compare<V>(at, bytes, 3);
  typename V::vec hits = V::both(V::both(e1, e2), V::either(e0, e3));
  for (int j = 2; j < literal_run_width; j += 2) {
    e0 = e2;
    e1 = e3;
    e2 = run_compare<V>(at, bytes, j + 2);
    e3 = run_compare<V>(at, bytes, j + 3);
    hits = V::either(hits, V::both(V::both(e1, e2), V::either(e0, e3)));
  }
  return hits;
}

// Whether any position of the run has a trigram in the block at b.
template <class V>
DOZU_ALWAYS_INLINE bool run_block_has_hit(const uint8_t* b, const typename V::vec* bytes) {
  typename V::vec hits = run_hits<V>(b, bytes);
  for (int h = 1; h < block_vectors<V>; ++h)
    hits = V::either(hits, run_hits<V>(b + V::lanes * h, bytes));
  return V::any(hits);
}

// For each position j of the run, the lanes of the block at b that hold its trigram.
template <class V>
DOZU_ALWAYS_INLINE void run_trigrams(const uint8_t* b, const typename V::vec* bytes,
                                     lane_block<V>* trigrams) {
  for (int h = 0; h < block_vectors<V>; ++h) {
    typename V::vec e[run_bytes];
    for (int j = 0; j < run_bytes; ++j) e[j] = run_compare<V>(b + V::lanes * h, bytes, j);
    for (int j = 0; j < literal_run_width; ++j)
      trigrams[j].v[h] = V::both(V::both(e[j], e[j + 1]), e[j + 2]);
  }
}

// How many of the positions lead the run without a trigram in any noted block (at least one is
// noted). Apart from the scan, so that the scan keeps its registers to itself.
template <class V>
DOZU_NOINLINE int32_t first_hit_in_run(const uint8_t* in, int32_t pos, const typename V::vec* bytes,
                                       uint64_t noted) {
  DOZU_ASSERT(noted != 0);
  lane_block<V> seen[literal_run_width];
  run_trigrams<V>(in + run_block_at(pos, std::countr_zero(noted)), bytes, seen);
  for (noted &= noted - 1; noted != 0; noted &= noted - 1) {
    lane_block<V> more[literal_run_width];
    run_trigrams<V>(in + run_block_at(pos, std::countr_zero(noted)), bytes, more);
    for (int j = 0; j < literal_run_width; ++j) seen[j] = either(seen[j], more[j]);
  }
  int32_t literals = 0;
  while (literals < literal_run_width && !any_lane(seen[literals])) ++literals;
  return literals;
}

template <class V>
int32_t count_literal_run(const uint8_t* in, int32_t pos, [[maybe_unused]] int32_t n) {
  // Every window whole, and every loaded byte before n.
  DOZU_ASSERT(pos >= DOZU_FAR_MAX_DISTANCE && n - pos >= literal_run_room);
  static_assert(literal_run_room >= run_bytes);
  typename V::vec bytes[run_bytes];
  for (int j = 0; j < run_bytes; ++j) bytes[j] = V::broadcast(in[pos + j]);
  // Every block is tested and its outcome only noted: most runs have no hit at all, and a branch
  // per block would cost a miss wherever one has.
  uint64_t noted = 0;
  for (int32_t i = 0; i <= run_full_blocks; ++i)
    noted |= static_cast<uint64_t>(run_block_has_hit<V>(in + run_block_at(pos, i), bytes)) << i;
  if (noted == 0) return literal_run_width;
  // The noted blocks again, now for each position apart: the first with a hit ends the run.
  return first_hit_in_run<V>(in, pos, bytes, noted);
}

// A path without a batch of its own proves literals in plain code.
template <search_ops V, auto prove_literals = prove_literals_plainly>
constexpr search_table table = {find_match<V>,   find_match_pair<V>, count_literal_run<V>,
                                search_below<V>, prove_literals,     V::long_walk_budget};

}  // namespace dozu::generic

#endif
