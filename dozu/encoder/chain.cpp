// The chains' tables: sized for the input and cleared before the first position is linked.
#include "dozu/encoder/chain.h"

#include <bit>
#include <cstring>

#include "dozu/common/compiler.h"

namespace dozu {

int32_t chain_head_bits(int32_t in_len, int32_t most_bits) {
  const auto wanted =
      in_len <= 0 ? 0 : static_cast<int32_t>(std::bit_width(static_cast<uint32_t>(in_len)));
  return wanted < chain_fewest_bits ? chain_fewest_bits : wanted > most_bits ? most_bits : wanted;
}

void place_chain_tables(trigram_chain* c, chain_position* entries, int32_t head_bits,
                        bool with_long) {
  DOZU_ASSERT(head_bits >= chain_fewest_bits && head_bits <= chain_most_bits);
  c->head = entries;
  c->prev = c->head + (int32_t{1} << head_bits);
  c->long_head = with_long ? c->prev + chain_slots : nullptr;
  c->long_prev = with_long ? c->long_head + (int32_t{1} << long_head_bits(head_bits)) : nullptr;
}

void open_chain(trigram_chain* c, chain_position* entries, int32_t head_bits, bool with_long,
                bool clear, int32_t long_walk_budget) {
  place_chain_tables(c, entries, head_bits, with_long);
  // Any value will do, as any stale entry would; zeros keep every read defined.
  if (clear)
    std::memset(entries, 0,
                static_cast<size_t>(trigram_chain_entries(head_bits)) * sizeof(chain_position));
  c->hash_shift = 32 - head_bits;
  c->long_hash_shift = 64 - long_head_bits(head_bits);
  c->linked = 0;
  c->unlinked_end = 0;
  c->long_from = 0;
  c->long_cleared = false;
  c->dense_windows = 0;
  c->long_walk_budget = long_walk_budget;
  c->long_excess = 0;
  c->long_rest = 0;
  c->long_backoff = 1;
}

namespace {

void clear_long_chain(trigram_chain* c) {
  const int32_t long_heads = int32_t{1} << (64 - c->long_hash_shift);
  std::memset(c->long_head, 0,
              static_cast<size_t>(long_heads + chain_slots) * sizeof(chain_position));
  c->long_cleared = true;
}

// A window is sampled at this many positions, this far apart, each by the walk that its search
// would take there, counted up to sampled_steps. Only the candidates shorter than the long key
// count: the walk over the long chain would weigh the others too.
constexpr int32_t samples = 16;
constexpr int32_t sample_gap = 16;
constexpr int32_t sampled_steps = 32;
constexpr int32_t dense_candidates = 4;
constexpr int32_t sampled_newer = 8;
// Searches cut short for density in a stretch that call for the long chain: tables have
// hundreds in each, text a few.
constexpr int32_t dense_windows_on = 64;
// The most stretches that the long chain waits after one where it did not pay: long enough that
// its tries cost little on data where it never pays, short enough that a table after such data
// soon has it again.
constexpr int32_t most_long_backoff = 64;

// How many candidates of DOZU_MIN_MATCH to long_key_bytes - 1 bytes the trigram walk at q would
// weigh before one agrees on DOZU_FAR_MAX_LENGTH bytes, which would end it, up to sampled_steps;
// the chain's entries from q on are passed over, up to as many.
int32_t short_walk_at(const trigram_chain* c, const uint8_t* in, int32_t pos, int32_t q) {
  using namespace chain_detail;
  const auto reach = static_cast<uint32_t>(pos - window_lowest(q));
  // Bytes from q on that lie before pos, and so before n.
  const int32_t room = pos - q < DOZU_FAR_MAX_LENGTH ? pos - q : DOZU_FAR_MAX_LENGTH;
  chain_position entry = c->head[hash_of(trigram_key(in + q), c->hash_shift)];
  uint32_t d = distance_back(pos, entry);
  int32_t passed = 0;
  int32_t steps = 0;
  while (d - 1 < reach && steps < sampled_steps && passed < sampled_newer) {
    const int32_t k = pos - static_cast<int32_t>(d);
    if (k >= q) {
      ++passed;
    } else {
      const int32_t agree = common_length(in + k, in + q, room);
      if (agree >= DOZU_FAR_MAX_LENGTH) break;
      steps += agree >= DOZU_MIN_MATCH && agree < long_key_bytes;
    }
    entry = c->prev[slot_of(entry)];
    const uint32_t farther = distance_back(pos, entry);
    d = farther > d ? farther : 0;
  }
  return steps;
}

bool window_is_dense(const trigram_chain* c, const uint8_t* in, int32_t pos) {
  int32_t places = 0;
  int32_t sampled = 0;
  for (int32_t q = pos - DOZU_MIN_MATCH; sampled < samples && q >= window_lowest(pos);
       q -= sample_gap, ++sampled)
    places += short_walk_at(c, in, pos, q);
  return sampled == samples && places >= dense_candidates * samples;
}

// Whether the long walks in the window of pos would keep within the path's budget of steps on
// average, judged before the long chain is linked: at long_samples positions of the window, the
// candidates on the trigram chain that share the position's long key, each of which its long walk
// would weigh, counted until one agrees on DOZU_FAR_MAX_LENGTH bytes, which would end it.
constexpr int32_t long_samples = 8;
constexpr int32_t long_sample_steps_per_budget = 16;

bool long_walks_short(const trigram_chain* c, const uint8_t* in, int32_t pos) {
  using namespace chain_detail;
  const int32_t budget = c->long_walk_budget;
  const int32_t long_sample_steps = long_sample_steps_per_budget * budget;
  int32_t sharers = 0;
  for (int32_t i = 0; i < long_samples; ++i) {
    // Every byte compared lies before pos, and so before n.
    const int32_t q = pos - DOZU_FAR_MAX_LENGTH - i * sample_gap;
    if (q < window_lowest(pos)) return false;
    const auto reach = static_cast<uint32_t>(pos - window_lowest(q));
    const uint64_t word = word_at(in + q);
    chain_position entry = c->head[hash_of(trigram_key(in + q), c->hash_shift)];
    uint32_t d = distance_back(pos, entry);
    int32_t found = 0;
    for (int32_t steps = 0; d - 1 < reach && steps < long_sample_steps && found <= budget;
         ++steps) {
      const int32_t k = pos - static_cast<int32_t>(d);
      if (k < q && ((word_at(in + k) ^ word) & long_key_mask) == 0) {
        if (common_length(in + k, in + q, DOZU_FAR_MAX_LENGTH) >= DOZU_FAR_MAX_LENGTH) break;
        ++found;
      }
      entry = c->prev[slot_of(entry)];
      const uint32_t farther = distance_back(pos, entry);
      d = farther > d ? farther : 0;
    }
    sharers += found;
  }
  return sharers <= long_samples * budget;
}

// After a stretch where the long chain did not pay, or would not have.
chain_mode back_off_long_chain(trigram_chain* c) {
  c->long_rest = c->long_backoff;
  c->long_backoff =
      c->long_backoff < most_long_backoff / 2 ? 2 * c->long_backoff : most_long_backoff;
  return chain_mode::trigrams;
}

}  // namespace

chain_mode start_chain_stretch(trigram_chain* c, const uint8_t* in, int32_t pos, int32_t n,
                               chain_mode before) {
  // A stretch without the long chain is judged by the searches cut short for density in it,
  // which cost nothing to count; one with it by walks at a few positions of its window, which
  // text and most other data never pay for. Either needs the window linked whole.
  const bool dense = window_linked(c, pos) &&
                     (before == chain_mode::trigrams ? c->dense_windows >= dense_windows_on
                                                     : window_is_dense(c, in, pos));
  const bool long_paid = c->long_excess <= 0;
  c->dense_windows = 0;
  c->long_excess = 0;
  if (before == chain_mode::with_long && !long_paid) return back_off_long_chain(c);
  if (before == chain_mode::trigrams && c->long_rest > 0) {
    --c->long_rest;
    return chain_mode::trigrams;
  }
  if (!dense || c->long_head == nullptr) return chain_mode::trigrams;
  if (before == chain_mode::with_long) {
    c->long_backoff = 1;
    return chain_mode::with_long;
  }
  if (!long_walks_short(c, in, pos)) return back_off_long_chain(c);
  if (!c->long_cleared) clear_long_chain(c);
  // A stretch without the long chain was longer than the window, so nothing that the long chain
  // held before is in reach: it starts again from the window of pos, whose positions it has
  // never held, so that none is linked twice.
  static_assert(chain_stretch >= DOZU_FAR_MAX_DISTANCE);
  c->long_from = window_lowest(pos);
  const int32_t room_end = n - long_key_room + 1;
  const int32_t to = c->linked < room_end ? c->linked : room_end;
  if (c->long_from < to) chain_detail::link_long(c, in, c->long_from, to);
  return chain_mode::with_long;
}

}  // namespace dozu

namespace dozu {

namespace {

// Links the span positions from p on, each to the head of its hash; bit j of the answer is set
// where the link of p + j lies in its window.
uint64_t link_plain_span(trigram_chain* c, const uint8_t* in, int32_t p, int32_t span) {
  using namespace chain_detail;
  chain_position* const head = c->head;
  chain_position* const prev = c->prev;
  const int32_t shift = c->hash_shift;
  uint64_t near = 0;
  for (int32_t j = 0; j < span; ++j) {
    const int32_t q = p + j;
    const uint32_t h = hash_of(trigram_key_with_room(in + q), shift);
    const chain_position e = head[h];
    prev[slot_of(q)] = e;
    head[h] = static_cast<chain_position>(q);
    near |= uint64_t{distance_back(q, e) - 1 < DOZU_FAR_MAX_DISTANCE} << j;
  }
  return near;
}

}  // namespace

int32_t prove_literals_plainly(trigram_chain* c, const uint8_t* in, int32_t pos, int32_t count) {
  return prove_in_spans<16, 64, link_plain_span>(c, in, pos, count);
}

}  // namespace dozu
