// Every search path, forced in turn with the trigram chain and without it, against the reference
// encoder: the table of generated inputs at the edges of the window and of the length caps, and
// random inputs built to stress the early stops. The input also sits against inaccessible pages,
// so that a read outside it stops the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>

#include "dozu/dozu.h"
#include "dozu/encoder/chain.h"
#include "dozu/encoder/internal_calls.h"
#include "tests/support/guarded_block.h"
#include "tests/support/oracle_encoder.h"
#include "tests/support/test_support.h"

namespace {

constexpr uint8_t untouched = 0xEE;

// Compresses in_len bytes at in on the path into a buffer of the bound plus a margin, checks that
// nothing past the returned length was written, and returns the stream.
bytes compress_on(const encoder_call& call, const uint8_t* in, int32_t in_len) {
  const auto bound = static_cast<size_t>(dozu_compress_bound(in_len));
  bytes out(bound + 16, untouched);
  const int32_t m = run_encoder(call, in, out.data(), in_len);
  EXPECT_GE(m, 0);
  if (m < 0) return {};
  EXPECT_LE(static_cast<size_t>(m), bound);
  for (size_t i = static_cast<size_t>(m); i < out.size(); ++i)
    if (out[i] != untouched) {
      ADD_FAILURE() << "byte " << i << " written past the stream of " << m;
      break;
    }
  out.resize(static_cast<size_t>(m));
  return out;
}

// The stream of the path equals the expected one; where the stream differs, the first differing
// offset is shown rather than two long dumps.
void expect_path_gives(const encoder_call& call, const bytes& input, const bytes& expected) {
  const bytes stream = compress_on(call, input.data(), static_cast<int32_t>(input.size()));
  if (stream != expected) {
    const auto diff = std::mismatch(stream.begin(), stream.end(), expected.begin(), expected.end());
    ADD_FAILURE() << "stream of " << stream.size() << " bytes, oracle " << expected.size()
                  << ", first difference at offset " << (diff.first - stream.begin());
    return;
  }
  EXPECT_EQ(decompress(stream, input.size()), input);
}

void expect_path_equals_oracle(const encoder_call& call, const bytes& input) {
  expect_path_gives(call, input, oracle_compress(input));
}

// A length from the places where the early stops and the caps change their answer.
size_t stress_length(std::mt19937* rng) {
  static constexpr size_t edges[] = {3,  4,  5,  15, 16, 17,   31,   32,   33,   34,
                                     35, 36, 63, 64, 65, 2048, 2049, 2050, 2051, 2100};
  if ((*rng)() % 3 == 0) return 3 + (*rng)() % 120;
  return edges[(*rng)() % std::size(edges)];
}

size_t stress_distance(std::mt19937* rng, size_t available) {
  size_t d = 0;
  switch ((*rng)() % 4) {
    case 0:
      d = 1 + (*rng)() % 16;
      break;
    case 1:
      d = 17 + (*rng)() % 48;
      break;
    case 2:
      d = 17 + (*rng)() % 2048;
      break;
    default:
      d = 2058 + (*rng)() % 12;  // around the far edge of the window
      break;
  }
  return std::min(d, available);
}

// Literals, copies that agree on exactly some length, plain copies and runs in random order,
// cut at a random length so that the last match may meet the end of the input.
bytes stress_input(uint32_t seed) {
  std::mt19937 rng(seed);
  static constexpr int alphabets[] = {1, 2, 3, 4, 8, 26, 256};
  const int alphabet = alphabets[rng() % std::size(alphabets)];
  static constexpr size_t sizes[] = {1, 2, 3, 5, 17, 64, 65, 200, 2100, 4200, 9000};
  const size_t n = sizes[rng() % std::size(sizes)] + rng() % 64;
  bytes out;
  while (out.size() < n) {
    const unsigned kind = out.empty() ? 0 : rng() % 7;
    if (kind == 0 || kind >= 5) {
      const bytes fresh = random_bytes(1 + rng() % 24, alphabet, &rng);
      out.insert(out.end(), fresh.begin(), fresh.end());
    } else if (kind == 1) {
      append_copy(&out, stress_distance(&rng, out.size()), stress_length(&rng));
    } else if (kind == 2) {
      append_exact_copy(&out, stress_distance(&rng, out.size()), stress_length(&rng));
    } else if (kind == 3) {
      out.insert(out.end(), stress_length(&rng), static_cast<uint8_t>(rng() % alphabet));
    } else {
      // The same source again and again at growing distances: far ties, near ones after them.
      const size_t d = stress_distance(&rng, out.size());
      for (int r = 0; r < 3; ++r) append_exact_copy(&out, d + static_cast<size_t>(r) * 37, 33);
      append_copy(&out, d, 35);
    }
  }
  out.resize(n);
  return out;
}

// Long stretches that do not compress, each ended by a copy at a distance from all over the
// window and its edges: where a run of literals is proven several positions at a time, the run
// must end exactly where the first match starts, at any offset within those positions.
bytes literal_runs_ended_by_copies(uint32_t seed) {
  std::mt19937 rng(seed);
  bytes out = random_bytes(DOZU_FAR_MAX_DISTANCE + 40 + rng() % 64, 256, &rng);
  for (int piece = 0; piece < 40; ++piece) {
    const size_t distance = stress_distance(&rng, out.size());
    if (rng() % 2 == 0) {
      append_exact_copy(&out, distance, 3 + rng() % 6);
    } else {
      append_copy(&out, distance, stress_length(&rng));
    }
    const bytes fresh = random_bytes(30 + rng() % 50, 256, &rng);
    out.insert(out.end(), fresh.begin(), fresh.end());
  }
  // Cut so that the last run may meet the end of the input.
  out.resize(out.size() - rng() % 40);
  return out;
}

// Writes the three bytes of a trigram at `at`.
void put_trigram(bytes* out, size_t at, uint32_t trigram) {
  for (size_t i = 0; i < 3; ++i) out->at(at + i) = static_cast<uint8_t>(trigram >> (8 * i));
}

uint32_t trigram_at(const bytes& in, size_t at) {
  return in[at] | uint32_t{in[at + 1]} << 8 | uint32_t{in[at + 2]} << 16;
}

// A trigram other than `trigram` that the chain of an input of n bytes files under the same head.
uint32_t colliding_trigram(uint32_t trigram, size_t n, std::mt19937* rng) {
  using dozu::chain_detail::hash_of;
  const int32_t shift = 32 - dozu::chain_head_bits(static_cast<int32_t>(n), dozu::chain_most_bits);
  for (;;) {
    const uint32_t other = (*rng)() & 0xFFFFFF;
    if (other != trigram && hash_of(other, shift) == hash_of(trigram, shift)) return other;
  }
}

// Random bytes in which, at `count` places, the positions before a trigram hold others of its
// hash and then, at `repeat_at` back (0: nowhere), the trigram itself: a stretch of literals
// proven from the chain must walk past those entries to find the one that starts a match, or to
// prove that none does. The input is short enough for every call to take the same head count.
bytes collisions_before_trigrams(size_t repeat_at, uint32_t seed) {
  std::mt19937 rng(seed);
  constexpr size_t n = 12000;
  bytes out = random_bytes(n, 256, &rng);
  for (size_t p = 3000; p + 64 < n; p += 1500) {
    const uint32_t trigram = trigram_at(out, p);
    for (const size_t back : {5, 40, 700, 1300})
      put_trigram(&out, p - back, colliding_trigram(trigram, n, &rng));
    if (repeat_at != 0) put_trigram(&out, p - repeat_at, trigram);
  }
  return out;
}

// Random bytes with a copy of 3 or 4 bytes after every few fresh bytes, from `few` = 6 to 10, so
// that matches come just before, at and just after the point where literals start to be proven
// from the chain.
bytes copies_after_a_few_literals(uint32_t seed) {
  std::mt19937 rng(seed);
  bytes out = random_bytes(DOZU_FAR_MAX_DISTANCE + 64, 256, &rng);
  for (int piece = 0; piece < 60; ++piece) {
    const bytes fresh = random_bytes(6 + piece % 5, 256, &rng);
    out.insert(out.end(), fresh.begin(), fresh.end());
    append_exact_copy(&out, 17 + rng() % 2000, 3 + rng() % 2);
  }
  return out;
}

// Random bytes whose last few positions repeat a trigram from the window, each input cut
// `tail` bytes after the repeat: the proof of literals needs room for a word at each position.
bytes a_repeat_near_the_end(size_t tail, uint32_t seed) {
  std::mt19937 rng(seed);
  bytes out = random_bytes(3000, 256, &rng);
  append_exact_copy(&out, 1000, 3);
  const bytes rest = random_bytes(tail, 256, &rng);
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

// A long run, whose inner positions the chain leaves out, then random bytes with copies of the
// bytes where the run meets them, which only those left-out positions hold, while windows still
// reach into the run.
bytes copies_after_a_long_run(uint32_t seed) {
  std::mt19937 rng(seed);
  bytes out = random_bytes(2500, 256, &rng);
  out.insert(out.end(), 700, 0);
  const size_t run_end = out.size();
  for (int piece = 0; piece < 12; ++piece) {
    const bytes fresh = random_bytes(20 + rng() % 100, 256, &rng);
    out.insert(out.end(), fresh.begin(), fresh.end());
    const size_t from = run_end - 1 - rng() % 2;
    if (out.size() - from > DOZU_FAR_MAX_DISTANCE) break;
    append_copy(&out, out.size() - from, 3 + rng() % 3);
  }
  return out;
}

// Random bytes without the run's byte, a run of it, and more such bytes in which the trigram at
// the run's last position recurs `back` bytes after it: where the run is long enough for the
// chain to leave its inner positions out, only that last one holds the trigram, and the window
// that just reaches it must be scanned, not taken from the chain.
bytes trigram_of_a_run_end(size_t run, size_t back, uint32_t seed) {
  constexpr uint8_t run_byte = 0x61;
  std::mt19937 rng(seed);
  bytes out = random_bytes(200, run_byte, &rng);  // every byte below the run's
  out.insert(out.end(), run, run_byte);
  const size_t last = out.size() - 1;
  const bytes rest = random_bytes(3000, run_byte, &rng);
  out.insert(out.end(), rest.begin(), rest.end());
  put_trigram(&out, last + back, trigram_at(out, last));
  return out;
}

// Random bytes past 2^16, in which trigrams recur exactly 2^16 positions and a little more after
// their first place, where an entry's 16 bits read as a position in the window.
bytes repeats_2_16_apart(uint32_t seed) {
  std::mt19937 rng(seed);
  constexpr size_t wrap = size_t{1} << 16;
  bytes out = random_bytes(wrap + 8000, 256, &rng);
  for (size_t x = 100; x < 5000; x += 250) {
    const uint32_t trigram = trigram_at(out, x);
    put_trigram(&out, x + wrap, trigram);
    put_trigram(&out, x + wrap + 1 + rng() % 2100, trigram);
  }
  return out;
}

// Random bytes with a copy every few hundred, n long: one for each size around a step of the
// chain's head count, for both calls.
bytes copies_in_random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  bytes out = random_bytes(n, 256, &rng);
  for (size_t p = 2100; p + 8 < n; p += 300 + rng() % 400) {
    const size_t d = 17 + rng() % 2040;
    for (size_t i = 0; i < 4; ++i) out[p + i] = out[p - d + i];
  }
  return out;
}

// Table rows, then for each length in `lengths` a fresh piece whose copies agree with it on
// that length far back and on one byte less nearer by, and a second copy at the same length
// nearer still when `tie` is set: the longest match of exactly a key's length and one byte
// short of it, and ties of candidates at the same length, among the rows' dense candidates.
bytes planted_lengths_in_rows(const std::vector<size_t>& lengths, bool tie, uint32_t seed) {
  std::mt19937 rng(seed);
  bytes out = table_rows(4, 6000, seed);
  for (const size_t length : lengths) {
    const bytes piece = random_bytes(length + 8, 256, &rng);
    const size_t far_at = out.size();
    out.insert(out.end(), piece.begin(), piece.end());
    const bytes rows = table_rows(4, 300 + rng() % 600, seed + 1);
    out.insert(out.end(), rows.begin(), rows.end());
    append_exact_copy(&out, out.size() - far_at, length);
    if (length > 1) append_exact_copy(&out, out.size() - far_at, length - 1);
    if (tie) append_exact_copy(&out, out.size() - far_at, length);
    const bytes more = table_rows(4, 100 + rng() % 200, seed + 2);
    out.insert(out.end(), more.begin(), more.end());
    append_copy(&out, out.size() - far_at, length + 8);
  }
  return out;
}

// Table rows in which a piece of 40 bytes comes back far away (up to the window's edge), with a
// nearer place that shares only its first three bytes: a far match of 34 that a short-key
// candidate, nearer, must not hide.
bytes far_34_behind_a_nearer_trigram(size_t far, uint32_t seed) {
  std::mt19937 rng(seed);
  bytes out = table_rows(4, 5000, seed);
  for (int round = 0; round < 6; ++round) {
    const bytes piece = random_bytes(40, 256, &rng);
    out.insert(out.end(), piece.begin(), piece.end());
    const size_t at = out.size() - piece.size();
    const bytes rows = table_rows(4, far - 80, seed + static_cast<uint32_t>(round));
    out.insert(out.end(), rows.begin(), rows.end());
    append_exact_copy(&out, out.size() - at, 3);
    out.push_back('|');
    append_copy(&out, out.size() - at, 40);
  }
  return out;
}

// Stretches of table rows between stretches of other data: random bytes long enough to be
// proven literals and for the rows' dense walks to be forgotten, a long run, and text of few
// letters; each stretch of rows copies pieces of the rows before it, from anywhere in the window,
// and the input ends `tail` bytes after a last copy from the rows. Where walks through rows are
// taken by an index of their own only while the rows last, its windows begin, end and begin
// again, and reach back into positions linked before or left out.
bytes rows_between_other_data(size_t tail, uint32_t seed) {
  std::mt19937 rng(seed);
  bytes out;
  for (int stretch = 0; stretch < 4; ++stretch) {
    const size_t rows_from = out.size();
    const bytes rows = table_rows(3 + rng() % 6, 3000 + rng() % 3000, seed + stretch);
    out.insert(out.end(), rows.begin(), rows.end());
    for (int copy = 0; copy < 8; ++copy) {
      const size_t reach = std::min(out.size() - rows_from, size_t{DOZU_FAR_MAX_DISTANCE});
      append_exact_copy(&out, 1 + rng() % reach, 3 + rng() % 40);
      const bytes more = table_rows(4, 50 + rng() % 200, seed + 100 + copy);
      out.insert(out.end(), more.begin(), more.end());
    }
    bytes other;
    switch (stretch % 3) {
      case 0:
        other = random_bytes(6000 + rng() % 3000, 256, &rng);
        break;
      case 1:
        other.assign(700 + rng() % 300, 0);
        break;
      default:
        other = random_bytes(5000, 4, &rng);
        break;
    }
    out.insert(out.end(), other.begin(), other.end());
  }
  append_copy(&out, 2000, 12);
  const bytes last = random_bytes(tail, 256, &rng);
  out.insert(out.end(), last.begin(), last.end());
  return out;
}

// Random text of two symbols, `first` and the one after it, with copies of 20 to 300 bytes from
// all over the window every few hundred where `repeats` is set: every trigram and every long key
// has dozens of places in each window, so that the long-key walks are tried, cost more than they
// save, and are left for a while, then tried again, some after a sample of the window alone.
bytes two_symbols(uint8_t first, bool repeats, uint32_t seed) {
  constexpr size_t n = 40000;
  std::mt19937 rng(seed);
  bytes out;
  while (out.size() < n) {
    const size_t length = !repeats ? n : out.empty() ? 3000 : 300 + rng() % 600;
    const bytes fresh = random_bytes(length, 2, &rng);
    for (const uint8_t b : fresh) out.push_back(static_cast<uint8_t>(first + b));
    if (repeats) append_copy(&out, 17 + rng() % (DOZU_FAR_MAX_DISTANCE - 16), 20 + rng() % 281);
  }
  out.resize(n);
  return out;
}

// Inputs aimed at walks through dense windows of shared prefixes: table rows whose fields share
// 3 to 9 bytes, planted lengths around every key a walk might use, ties, a far match of 34 past
// a nearer trigram, rows past 2^16, where the chains' positions wrap, rows that start and end
// among other data, and text of two letters or two digits, dense with long keys too.
std::vector<generated_input> dense_window_inputs() {
  std::vector<generated_input> all;
  for (const size_t shared : {3, 4, 7, 8, 9})
    all.push_back({"table rows sharing " + std::to_string(shared) + " bytes",
                   table_rows(shared, 20000, static_cast<uint32_t>(shared))});
  const std::vector<size_t> lengths = {3, 4, 5, 6, 7, 8, 9, 12, 16, 33, 34, 35};
  all.push_back({"lengths planted in rows", planted_lengths_in_rows(lengths, false, 21)});
  all.push_back({"ties planted in rows", planted_lengths_in_rows(lengths, true, 22)});
  for (const size_t far : {200, 2000, 2064 - 44})
    all.push_back({"a far 34 " + std::to_string(far) + " back behind a nearer trigram",
                   far_34_behind_a_nearer_trigram(far, static_cast<uint32_t>(far))});
  all.push_back({"table rows past 2^16", table_rows(5, (size_t{1} << 16) + 9000, 31)});
  for (const size_t tail : {0, 3, 7, 8, 9})
    all.push_back({"rows between other data, " + std::to_string(tail) + " bytes after the last",
                   rows_between_other_data(tail, 40 + static_cast<uint32_t>(tail))});
  for (const bool repeats : {false, true}) {
    const std::string planted = repeats ? " with long repeats" : "";
    all.push_back({"two letters" + planted, two_symbols('a', repeats, 50)});
    all.push_back({"two digits" + planted, two_symbols('0', repeats, 51)});
  }
  return all;
}

// Inputs aimed at the chain's own edges: hash collisions, the start and the room of the literal
// proof, windows that reach positions left out, positions that wrap past 2^16, and each head
// count the tables take.
std::vector<generated_input> chain_edge_inputs() {
  std::vector<generated_input> all;
  for (const size_t repeat_at : {0, 9, 900, 2064, 2065})
    all.push_back({"collisions then a repeat " + std::to_string(repeat_at) + " back",
                   collisions_before_trigrams(repeat_at, 7 + static_cast<uint32_t>(repeat_at))});
  all.push_back({"copies after a few literals", copies_after_a_few_literals(3)});
  for (size_t tail = 0; tail <= 8; ++tail)
    all.push_back({"a repeat " + std::to_string(tail) + " bytes before the end",
                   a_repeat_near_the_end(tail, 11)});
  all.push_back({"copies after a long run", copies_after_a_long_run(5)});
  // Runs too short for the chain to leave positions out, just long enough, and longer than one
  // match, each with the trigram just inside the window's far edge, at it, and past it.
  constexpr size_t least_left_out = dozu::chain_detail::chain_gap_limit + 1;
  for (const size_t run :
       {size_t{200}, least_left_out, least_left_out + 1, least_left_out + 143, size_t{4400}})
    for (const size_t back : {2063, 2064, 2065})
      all.push_back({"trigram of a run of " + std::to_string(run) + " again " +
                         std::to_string(back) + " back",
                     trigram_of_a_run_end(run, back, 17)});
  all.push_back({"repeats 2^16 apart", repeats_2_16_apart(13)});
  for (int bits = 10; bits <= 16; ++bits)
    for (const int off : {-1, 0}) {
      const size_t n = (size_t{1} << bits) + off;
      all.push_back({"copies in " + std::to_string(n) + " random bytes",
                     copies_in_random_bytes(n, static_cast<uint32_t>(bits))});
    }
  return all;
}

// Random bytes with `count` features, each appended by plant(&out, k) after a fresh stretch of
// gap + k random bytes: the stretch before feature k is one byte longer than the one before
// feature k - 1, so that, where a stretch of literals is linked and proven several positions at
// a time from some point after its start, the features fall at every offset within those
// positions. Starts past the window's growth, with `lead` random bytes, and ends in 100 more.
template <class Plant>
bytes planted_at_every_lane(size_t lead, size_t count, size_t gap, uint32_t seed, Plant plant) {
  std::mt19937 rng(seed);
  bytes out = random_bytes(lead, 256, &rng);
  for (size_t k = 0; k < count; ++k) {
    const bytes fresh = random_bytes(gap + k, 256, &rng);
    out.insert(out.end(), fresh.begin(), fresh.end());
    plant(&out, k, &rng);
  }
  const bytes tail = random_bytes(100, 256, &rng);
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

constexpr size_t every_lane_of_a_span = 64;
// Stretches long enough for the widest steps, and as short as just past the point where they
// begin.
constexpr size_t long_stretch = 300;
constexpr size_t short_stretch = 41;

// Inputs aimed at the steps that link and prove many positions of a stretch of literals at once:
// a trigram again at every distance within a step, a candidate at the window's edge, positions
// that wrap past 2^16 within a step, the last positions of the input, a stretch that ends at
// each offset of a step, hash collisions within a step, and runs and short periods at each
// offset.
std::vector<generated_input> batch_edge_inputs() {
  std::vector<generated_input> all;
  const size_t lead = DOZU_FAR_MAX_DISTANCE + 200;
  for (const size_t d : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65})
    all.push_back(
        {"a trigram again " + std::to_string(d) + " on at every lane",
         planted_at_every_lane(lead, every_lane_of_a_span, long_stretch, static_cast<uint32_t>(d),
                               [d](bytes* out, size_t, std::mt19937* rng) {
                                 const bytes fresh = random_bytes(d, 256, rng);
                                 out->insert(out->end(), fresh.begin(), fresh.end());
                                 append_copy(out, d, 3);
                               })});
  for (const size_t back : {2063, 2064, 2065})
    all.push_back({"a trigram " + std::to_string(back) + " back at every lane",
                   planted_at_every_lane(
                       lead, every_lane_of_a_span, long_stretch, static_cast<uint32_t>(back),
                       [back](bytes* out, size_t, std::mt19937*) {
                         const size_t from = out->size() - back;
                         out->insert(out->end(), out->begin() + from, out->begin() + from + 3);
                       })});
  // Copies from all over the window, where the positions pass 2^16, and trigrams from exactly
  // 2^16 and a few positions back, whose entries read as near ones.
  constexpr size_t wrap = size_t{1} << 16;
  all.push_back({"steps across 2^16",
                 planted_at_every_lane(wrap - 4000, every_lane_of_a_span, 100, 61,
                                       [](bytes* out, size_t k, std::mt19937*) {
                                         if (out->size() > wrap + 64) {
                                           const size_t from = out->size() - wrap - k % 16;
                                           out->insert(out->end(), out->begin() + from,
                                                       out->begin() + from + 3);
                                         }
                                         append_copy(out, 1 + k * 37 % DOZU_FAR_MAX_DISTANCE, 4);
                                       })});
  for (size_t tail = 0; tail <= 3; ++tail)
    for (size_t extra = 0; extra < 16; ++extra) {
      bytes in = random_bytes(lead + 500 + extra, 256, static_cast<uint32_t>(70 + extra));
      append_exact_copy(&in, 1000, 3);
      in.resize(in.size() + tail, static_cast<uint8_t>(tail));
      all.push_back({"the last trigram " + std::to_string(tail) + " before the end of " +
                         std::to_string(in.size()),
                     in});
    }
  for (const size_t gap : {long_stretch, short_stretch})
    all.push_back(
        {"a match after " + std::to_string(gap) + " literals at every lane",
         planted_at_every_lane(lead, every_lane_of_a_span, gap, 80 + static_cast<uint32_t>(gap),
                               [](bytes* out, size_t k, std::mt19937*) {
                                 append_copy(out, 17 + k * 31 % 2000, 8);
                               })});
  // Short enough for every call to take the same head count.
  constexpr size_t collisions_length = 14000;
  for (const bool again : {false, true})
    all.push_back(
        {again ? "collisions then the trigram again at every lane" : "collisions at every lane",
         planted_at_every_lane(lead, every_lane_of_a_span, 100, again ? 91 : 92,
                               [again](bytes* out, size_t, std::mt19937* rng) {
                                 const uint32_t trigram = (*rng)() & 0xFFFFFF;
                                 const size_t at = out->size();
                                 out->resize(at + 17);
                                 for (size_t i = 0; i < 3; ++i)
                                   put_trigram(out, at + 3 * i,
                                               colliding_trigram(trigram, collisions_length, rng));
                                 put_trigram(out, at + 9, trigram);
                                 put_trigram(out, at + 12, (*rng)() & 0xFFFFFF);
                                 put_trigram(out, at + 14, again ? trigram : (*rng)() & 0xFFFFFF);
                               })});
  for (const size_t period : {1, 2, 3})
    all.push_back({"a period of " + std::to_string(period) + " at every lane",
                   planted_at_every_lane(lead, every_lane_of_a_span, long_stretch,
                                         100 + static_cast<uint32_t>(period),
                                         [period](bytes* out, size_t, std::mt19937* rng) {
                                           const bytes unit = random_bytes(period, 256, rng);
                                           out->insert(out->end(), unit.begin(), unit.end());
                                           append_copy(out, period, 12);
                                         })});
  return all;
}

}  // namespace

// The call by name where gtest shows a parameter.
void PrintTo(const encoder_call& call, std::ostream* os) {
  *os << call.name;
}

namespace {

class search_path_test : public testing::TestWithParam<encoder_call> {
 protected:
  void SetUp() override {
    if (!encoder_call_available(GetParam()))
      GTEST_SKIP() << "SKIPPED: the " << GetParam().name << " search is not available here";
  }
};

TEST_P(search_path_test, equals_the_oracle_on_random_stress_inputs) {
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    expect_path_equals_oracle(GetParam(), stress_input(seed));
  }
}

// The stress pieces behind a long stretch of literals, so that every kind of match follows a
// literal with the whole window in reach.
TEST_P(search_path_test, equals_the_oracle_on_stress_inputs_behind_literals) {
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    expect_path_equals_oracle(GetParam(),
                              concat({random_bytes(2100, 256, seed + 1000), stress_input(seed)}));
  }
}

TEST_P(search_path_test, equals_the_oracle_where_long_literal_runs_end) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    expect_path_equals_oracle(GetParam(), literal_runs_ended_by_copies(seed));
  }
}

TEST_P(search_path_test, empty_input_writes_nothing) {
  uint8_t out[4] = {untouched, untouched, untouched, untouched};
  const uint8_t in[1] = {1};
  EXPECT_EQ(run_encoder(GetParam(), in, out, 0), 0);
  EXPECT_EQ(run_encoder(GetParam(), in, out, -1), 0);
  EXPECT_EQ(out[0], untouched);
}

// The input placed flush against the guard page after it, then against the one before it: a
// read past either end stops the process instead of passing unseen.
TEST_P(search_path_test, reads_nothing_outside_the_input) {
  std::vector<bytes> inputs;
  for (int n : {1, 2, 3, 4, 5, 8, 9, 63, 64, 65, 100, 2050, 2051, 5000})
    inputs.push_back(bytes(static_cast<size_t>(n), 0x61));
  for (int tail : {3, 7, 8, 9, 33, 34, 35, 40, 2050}) {
    bytes in = random_bytes(2100, 256, static_cast<uint32_t>(tail));
    append_copy(&in, 20, static_cast<size_t>(tail));  // a far match that meets the end
    inputs.push_back(in);
    bytes near = random_bytes(70, 3, static_cast<uint32_t>(tail));
    append_copy(&near, 1 + static_cast<size_t>(tail) % 16, static_cast<size_t>(tail));
    inputs.push_back(near);
  }
  for (size_t tail : {1u, 2u, 3u, 4u, 5u, 34u}) inputs.push_back(literal_then_copy(40, tail, 7));
  // Table rows, where the long keys' chain is on by the end, then a few random bytes: its keys'
  // words, and its proofs of literals once the tail is long enough to prove, come as close to
  // the end as they may.
  for (const size_t tail : {9u, 10u, 11u, 12u, 13u, 16u, 24u})
    inputs.push_back(concat({table_rows(3, 8192, 60), random_bytes(tail, 256, 61 + tail)}));
  // Literals all the way to the end, proven several at a time as close to it as allowed.
  for (size_t extra : {0u, 15u, 16u, 17u, 21u, 22u, 23u, 40u})
    inputs.push_back(random_bytes(DOZU_FAR_MAX_DISTANCE + extra, 256, 100 + extra));
  for (const bytes& input : inputs) {
    SCOPED_TRACE(input.size());
    const auto n = static_cast<int32_t>(input.size());
    const bytes expected = oracle_compress(input);
    for (const guarded_block& g :
         {guarded_copy(input.data(), n), guarded_copy_guard_before(input.data(), n)}) {
      EXPECT_EQ(compress_on(GetParam(), g.data, n), expected);
      guarded_free(g);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(paths, search_path_test, testing::ValuesIn(every_encoder_call()),
                         [](const auto& info) { return info.param.name; });

// Each generated input on every path this processor has, against one run of the oracle.
class generated_input_test : public testing::TestWithParam<generated_input> {};

TEST_P(generated_input_test, every_path_equals_the_oracle) {
  const bytes& input = GetParam().input;
  const bytes expected = oracle_compress(input);
  EXPECT_LE(static_cast<int64_t>(expected.size()),
            dozu_compress_bound(static_cast<int32_t>(input.size())));
  for (const encoder_call& call : every_encoder_call()) {
    if (!encoder_call_available(call)) continue;
    SCOPED_TRACE(call.name);
    expect_path_gives(call, input, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(table, generated_input_test, testing::ValuesIn(generated_inputs()),
                         [](const auto& info) { return test_case_name(info.param.name); });

INSTANTIATE_TEST_SUITE_P(chain_edges, generated_input_test, testing::ValuesIn(chain_edge_inputs()),
                         [](const auto& info) { return test_case_name(info.param.name); });

INSTANTIATE_TEST_SUITE_P(batch_edges, generated_input_test, testing::ValuesIn(batch_edge_inputs()),
                         [](const auto& info) { return test_case_name(info.param.name); });

INSTANTIATE_TEST_SUITE_P(dense_windows, generated_input_test,
                         testing::ValuesIn(dense_window_inputs()),
                         [](const auto& info) { return test_case_name(info.param.name); });

// The corpus through every call, against one run of the oracle per file: inputs well past 2^16
// bytes, where the chain's 16-bit positions wrap.
TEST(encoder_corpus, every_call_equals_the_oracle) {
  const std::vector<corpus_file> files = load_corpus();
  if (files.empty()) GTEST_SKIP() << "no corpus folder";
  for (const corpus_file& f : files) {
    const bytes expected = oracle_compress(f.data);
    for (const encoder_call& call : every_encoder_call()) {
      if (!encoder_call_available(call)) continue;
      SCOPED_TRACE(f.name + " by the " + call.name + " call");
      expect_path_gives(call, f.data, expected);
    }
  }
}

// The best path is the first that this processor has in the table, fastest first.
TEST(search_path, best_is_the_fastest_this_processor_has) {
  const auto paths = dozu::search_paths();
  const auto fastest = std::find_if(paths.begin(), paths.end(), dozu::search_path_available);
  ASSERT_NE(fastest, paths.end()) << "not even the portable search is available";
  EXPECT_STREQ(dozu::best_search_path().name, fastest->name);
}

// The portable search runs everywhere, so it comes last: no path after it would ever be chosen.
TEST(search_path, the_portable_search_closes_the_table) {
  const auto paths = dozu::search_paths();
  ASSERT_FALSE(paths.empty());
  EXPECT_STREQ(paths.back().name, "portable");
  EXPECT_TRUE(dozu::search_path_available(paths.back()));
}

// The widest vectors that this processor has make the fastest search, so the public calls must
// take them: a table out of order would silently leave them unused.
const char* widest_path_here() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512f")) return "avx512";
  if (__builtin_cpu_supports("avx2")) return "avx2";
  if (__builtin_cpu_supports("sse2")) return "sse2";
#elif defined(__aarch64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return "neon";
#endif
  return "portable";
}

TEST(search_path, the_public_calls_take_the_widest_vectors_here) {
  EXPECT_STREQ(dozu::best_search_path().name, widest_path_here());
}

// As for the decoder: a search offered without its instructions dies on the first input.
TEST(search_path, offers_only_paths_whose_instructions_this_processor_has) {
  EXPECT_TRUE(processor_runs_path(dozu::best_search_path().name))
      << "chosen: " << dozu::best_search_path().name;
  for (const dozu::search_path& path : dozu::search_paths())
    EXPECT_TRUE(!dozu::search_path_available(path) || processor_runs_path(path.name)) << path.name;
}

TEST(search_path, a_missing_path_is_refused_without_writing) {
  const dozu::search_path missing = {
      "missing", [] { return static_cast<const dozu::search_table*>(nullptr); }};
  EXPECT_FALSE(dozu::search_path_available(missing));
  const bytes in = from_text("abcabcabc");
  uint8_t out[16] = {untouched};
  EXPECT_EQ(dozu::compress_on_path(in.data(), out, static_cast<int32_t>(in.size()), missing), -1);
  EXPECT_EQ(out[0], untouched);
}

}  // namespace
