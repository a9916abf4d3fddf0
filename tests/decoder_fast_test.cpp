// The word-at-a-time decoder, on every path that this build and processor have, against the
// byte-at-a-time oracle: hand-made streams for each fast copy, random valid and malformed
// streams, every capacity near the end, and buffers that end at an inaccessible page so that any
// read past the stream or write past the capacity faults.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <random>

#include "dozu/decoder/fast_paths.h"
#include "dozu/dozu.h"
#include "tests/support/fixtures.h"
#include "tests/support/guarded_block.h"
#include "tests/support/oracle_decoder.h"
#include "tests/support/stream_writer.h"
#include "tests/support/test_support.h"

namespace {

struct decoded {
  int32_t result;
  bytes output;  // the bytes that count: result many, or those before a failing match
};

// Where a failing stream fails: with a capacity up to the output position of the bad match the
// oracle stops before reaching it, so the largest capacity that does not give -1 is that position.
int32_t oracle_failure_position(const bytes& stream, int32_t cap) {
  bytes scratch(static_cast<size_t>(cap));
  int32_t good = 0;
  int32_t bad = cap;
  while (bad - good > 1) {
    const int32_t mid = good + (bad - good) / 2;
    const int32_t r =
        oracle_decompress(stream.data(), static_cast<int32_t>(stream.size()), scratch.data(), mid);
    (r == -1 ? bad : good) = mid;
  }
  return good;
}

decoded run_oracle(const bytes& stream, int32_t cap) {
  bytes out(static_cast<size_t>(cap));
  const int32_t r =
      oracle_decompress(stream.data(), static_cast<int32_t>(stream.size()), out.data(), cap);
  const int32_t kept = r >= 0 ? r : oracle_failure_position(stream, cap);
  out.resize(static_cast<size_t>(kept));
  return {r, out};
}

// The paths that this build and processor have, fastest first.
std::vector<const dozu::decoder_path*> available_paths() {
  std::vector<const dozu::decoder_path*> paths;
  for (const dozu::decoder_path& path : dozu::decoder_paths())
    if (dozu::decoder_path_available(path)) paths.push_back(&path);
  return paths;
}

// The product decoder on one path with the stream and an output of exactly `cap` bytes each
// flush against an inaccessible page.
decoded run_guarded(const dozu::decoder_path& path, const bytes& stream, int32_t cap,
                    int32_t kept_on_failure, bool at_start) {
  const auto length = static_cast<int32_t>(stream.size());
  const guarded_block in = at_start ? guarded_copy_guard_before(stream.data(), length)
                                    : guarded_copy(stream.data(), length);
  const guarded_block out = at_start ? guarded_alloc_guard_before(cap) : guarded_alloc(cap);
  const int32_t r = dozu::decompress_on_path(path, in.data, length, out.data, cap);
  const int32_t kept = r >= 0 ? r : kept_on_failure;
  decoded d{r, bytes(out.data, out.data + (kept > 0 && kept <= cap ? kept : 0))};
  guarded_free(in);
  guarded_free(out);
  return d;
}

// Equal to the oracle in result and bytes on every path, with the buffers flush against either
// guard.
void expect_as_oracle(const bytes& stream, int32_t cap, const std::string& what) {
  const decoded want = run_oracle(stream, cap);
  const auto kept = static_cast<int32_t>(want.output.size());
  for (const dozu::decoder_path* path : available_paths())
    for (bool at_start : {false, true}) {
      const decoded got = run_guarded(*path, stream, cap, kept, at_start);
      ASSERT_EQ(got.result, want.result) << what << ", cap " << cap << ", " << path->name;
      ASSERT_TRUE(got.output == want.output) << what << ", cap " << cap << ", " << path->name;
    }
}

int32_t decoded_size(const stream_writer& w) {
  return static_cast<int32_t>(w.decoded);
}

void literals(stream_writer* w, int count, uint32_t seed) {
  std::mt19937 rng(seed);
  for (int i = 0; i < count; ++i) write_literal(w, static_cast<uint8_t>(rng()));
}

void zero_literals(stream_writer* w, int count) {
  for (int i = 0; i < count; ++i) write_literal(w, 0);
}

// Streams that lead each fast copy through its cases, long enough to run the fast loop.
struct stream_case {
  const char* name;
  std::function<void(stream_writer*)> build;
};

std::vector<stream_case> stream_cases() {
  return {
      {"near matches of every distance and short length",
       [](stream_writer* w) {
         literals(w, 16, 1);
         for (int d = 1; d <= 16; ++d)
           for (int l = 3; l <= 70; ++l) write_near_match(w, d, l);
         literals(w, 40, 2);
       }},
      {"longest near match at every distance",
       [](stream_writer* w) {
         literals(w, 16, 3);
         for (int d = 1; d <= 16; ++d) {
           write_near_match(w, d, DOZU_NEAR_MAX_LENGTH);
           write_literal(w, static_cast<uint8_t>(d));
         }
         literals(w, 40, 4);
       }},
      {"far matches of every length near the chunk distance",
       [](stream_writer* w) {
         literals(w, 100, 5);
         for (int d = 17; d <= 40; ++d)
           for (int l = 3; l <= 34; ++l) write_far_match(w, d, l);
         literals(w, 40, 6);
       }},
      {"far matches at the largest distance",
       [](stream_writer* w) {
         literals(w, DOZU_FAR_MAX_DISTANCE, 7);
         for (int i = 0; i < 300; ++i)
           write_far_match(w, DOZU_FAR_MAX_DISTANCE - i % 5, 3 + i % 32);
         literals(w, 40, 8);
       }},
      {"literal runs of every length between matches",
       [](stream_writer* w) {
         literals(w, 20, 9);
         for (int run = 0; run <= 17; ++run)
           for (int k = 0; k < 9; ++k) {
             literals(w, run, static_cast<uint32_t>(run * 9 + k));
             write_far_match(w, 17 + k, 3 + run);
           }
         literals(w, 40, 10);
       }},
      {"all-match groups, the 8th match also the 8th token",
       [](stream_writer* w) {
         literals(w, 1, 11);
         for (int i = 0; i < 400; ++i) write_near_match(w, 1, 3 + i % 5);
         literals(w, 40, 12);
       }},
      {"seven matches and a literal in every group, form bytes mid-group",
       [](stream_writer* w) {
         literals(w, 40, 17);
         for (int g = 0; g < 60; ++g) {
           for (int k = 0; k < 7; ++k) write_far_match(w, 17 + g, 3 + k);
           write_literal(w, static_cast<uint8_t>(g));
         }
       }},
      {"runs of all-literal groups of every count between matches",
       [](stream_writer* w) {
         literals(w, 40, 18);
         // Seven literals and a match fill a group, so the literals after it fill whole groups.
         for (int run = 0; run <= 5; ++run)
           for (int k = 0; k < 3; ++k) {
             literals(w, 7, static_cast<uint32_t>(run * 3 + k));
             write_far_match(w, 17 + run, 3 + k);
             literals(w, run * DOZU_TOKENS_PER_FLAG_BYTE, static_cast<uint32_t>(100 + run));
           }
         literals(w, 200, 19);
       }},
      {"all-literal groups after eight matches that used up the form flags",
       [](stream_writer* w) {
         literals(w, 8, 20);
         // Eight matches fill a group and their form-flag byte alike: the next form-flag byte
         // stands after the token-flag byte of the first literal group.
         for (int run = 1; run <= 4; ++run) {
           for (int k = 0; k < DOZU_TOKENS_PER_FLAG_BYTE; ++k) write_near_match(w, 1 + k, 3 + run);
           literals(w, run * DOZU_TOKENS_PER_FLAG_BYTE, static_cast<uint32_t>(200 + run));
           for (int k = 0; k < DOZU_TOKENS_PER_FLAG_BYTE; ++k) write_far_match(w, 17 + k, 3 + k);
         }
         literals(w, 40, 21);
       }},
      {"long runs of all-literal groups of every count, then a match at every place",
       [](stream_writer* w) {
         literals(w, 40, 22);
         // The fast paths take several groups of literals a step: a run of any count ends in a
         // group whose match stands at any of its eight places, and that group, with groups of
         // literals behind it, may be any group of a step.
         for (int run = 0; run <= 40; ++run) {
           const int place = run % DOZU_TOKENS_PER_FLAG_BYTE;
           literals(w, 7, static_cast<uint32_t>(300 + run));
           write_far_match(w, 17 + run, 3 + run % 32);
           literals(w, run * DOZU_TOKENS_PER_FLAG_BYTE, static_cast<uint32_t>(400 + run));
           literals(w, place, static_cast<uint32_t>(500 + run));
           write_near_match(w, 1 + run % 16, 3 + run);
           literals(w, 7 - place, static_cast<uint32_t>(600 + run));
           literals(w, run * 3 % 11 * DOZU_TOKENS_PER_FLAG_BYTE, static_cast<uint32_t>(700 + run));
         }
         literals(w, 40, 23);
       }},
      {"a group with a match at every place, before groups of zero bytes",
       [](stream_writer* w) {
         literals(w, 40, 26);
         // A group with a match is longer than one of literals, so behind it the bytes where a
         // step of literal groups would see flag bytes are zero literals: only the flag byte of
         // the group itself tells it from a group of literals.
         for (int run = 0; run <= 24; ++run) {
           const int place = run % DOZU_TOKENS_PER_FLAG_BYTE;
           literals(w, 7, static_cast<uint32_t>(800 + run));
           write_far_match(w, 17 + run, 3 + run % 32);
           literals(w, run * DOZU_TOKENS_PER_FLAG_BYTE, static_cast<uint32_t>(900 + run));
           zero_literals(w, place);
           write_near_match(w, 2 + run % 15, 3 + run);
           zero_literals(w, 7 - place + run % 11 * DOZU_TOKENS_PER_FLAG_BYTE);
         }
         literals(w, 40, 27);
       }},
      {"a stream that ends in a long run of all-literal groups",
       [](stream_writer* w) {
         literals(w, 7, 24);
         write_near_match(w, 3, 40);
         literals(w, 300 * DOZU_TOKENS_PER_FLAG_BYTE, 25);
       }},
      {"bad distance deep in the stream",
       [](stream_writer* w) {
         literals(w, 700, 13);
         write_far_match(w, 701, 10);
         literals(w, 100, 14);
       }},
      {"bad distance after a long match",
       [](stream_writer* w) {
         literals(w, 5, 15);
         write_near_match(w, 5, 1500);
         write_far_match(w, 2064, 5);
         literals(w, 100, 16);
       }},
  };
}

void PrintTo(const stream_case& c, std::ostream* os) {
  *os << c.name;
}

class fast_decoder_streams : public testing::TestWithParam<stream_case> {};

TEST_P(fast_decoder_streams, equal_the_oracle_at_every_capacity_near_the_end) {
  stream_writer w;
  GetParam().build(&w);
  const int32_t size = decoded_size(w);
  // Every capacity over the last stretch, where the fast loop hands over to the careful one.
  const int32_t first = size > 4200 ? size - 4200 : 0;
  for (int32_t cap = first; cap <= size + 16; ++cap) expect_as_oracle(w.stream, cap, "full stream");
  for (int32_t cap : {1, 17, 511, 512, 513, 1000}) expect_as_oracle(w.stream, cap, "short cap");
}

TEST_P(fast_decoder_streams, equal_the_oracle_on_every_cut_near_the_end) {
  stream_writer w;
  GetParam().build(&w);
  const auto length = static_cast<int32_t>(w.stream.size());
  for (int32_t cut = length > 80 ? length - 80 : 0; cut <= length; ++cut) {
    const bytes stream(w.stream.begin(), w.stream.begin() + cut);
    expect_as_oracle(stream, decoded_size(w) + 8, "cut at " + std::to_string(cut));
  }
}

// As above, with far more room in the output than the stream fills, so that the input's end
// alone stops each fast loop.
TEST_P(fast_decoder_streams, equal_the_oracle_on_every_cut_with_room_to_spare) {
  stream_writer w;
  GetParam().build(&w);
  const auto length = static_cast<int32_t>(w.stream.size());
  constexpr int32_t spare = 4096;
  for (int32_t cut = length > 80 ? length - 80 : 0; cut <= length; ++cut) {
    const bytes stream(w.stream.begin(), w.stream.begin() + cut);
    expect_as_oracle(stream, decoded_size(w) + spare, "cut at " + std::to_string(cut));
  }
}

INSTANTIATE_TEST_SUITE_P(cases, fast_decoder_streams, testing::ValuesIn(stream_cases()),
                         [](const auto& info) { return test_case_name(info.param.name); });

// The token shapes that each take their own way through the fast loop: near matches within one
// chunk, within three chunks and beyond them, far matches of one chunk and of more.
struct match_shape {
  bool is_near;
  int length;
};
constexpr match_shape match_shapes[] = {{true, 3},   {true, 16},  {true, 17}, {true, 48},
                                        {true, 49},  {true, 300}, {false, 3}, {false, 16},
                                        {false, 17}, {false, 34}};
constexpr int shape_count = static_cast<int>(std::size(match_shapes));

void write_shaped_match(stream_writer* w, const match_shape& shape, int seed) {
  if (shape.is_near)
    write_near_match(w, 1 + seed % 16, shape.length);
  else
    write_far_match(w, 17 + seed % 200, shape.length);
}

// One token group from its token-flag byte: its matches take the shapes from `shape` on, one
// after another, and its literals count up from `seed`.
void write_group(stream_writer* w, int flags, int shape, int seed) {
  for (int place = 0; place < DOZU_TOKENS_PER_FLAG_BYTE; ++place)
    if (flags >> place & 1)
      write_shaped_match(w, match_shapes[shape++ % shape_count], seed + place);
    else
      write_literal(w, static_cast<uint8_t>(seed + place));
}

// Streams for what a loop that takes a whole token-flag byte a step can get wrong: where each
// token stands in its group, where the form-flag bytes fall, bytes that a copy wrote past its
// token's end, and groups that end where the fast loop's room does.
std::vector<stream_case> group_cases() {
  return {
      {"every token-flag byte, each match shape at each place",
       [](stream_writer* w) {
         literals(w, 300, 30);
         for (int shape = 0; shape < shape_count; ++shape)
           for (int flags = 0; flags < 256; ++flags) write_group(w, flags, shape, flags);
         literals(w, 40, 31);
       }},
      {"a form-flag byte after each place of a group",
       [](stream_writer* w) {
         literals(w, 300, 32);
         // A group of `used` matches before leaves 8 - used form bits for the next group, so its
         // form-flag byte falls after that many of its matches.
         for (int used = 0; used < DOZU_TOKENS_PER_FLAG_BYTE; ++used)
           for (int flags : {0xFF, 0x55, 0xAA, 0x0F, 0xF0, 0x81, 0x7E, 0x80, 0x01})
             for (int shape = 0; shape < shape_count; ++shape) {
               // Realign the form bits, then the group of `used` matches and the group itself.
               while (w->matches_in_group != DOZU_TOKENS_PER_FLAG_BYTE)
                 write_far_match(w, 17 + used, 3);
               while (w->tokens_in_group != DOZU_TOKENS_PER_FLAG_BYTE) write_literal(w, 0x33);
               write_group(w, (1 << used) - 1, shape, used);
               write_group(w, flags, shape + 3, flags);
             }
         literals(w, 40, 33);
       }},
      {"matches that read what the token before wrote past its end",
       [](stream_writer* w) {
         literals(w, 300, 34);
         // Each token's copy writes beyond its end; a match at a distance within that copy's
         // width reads those bytes only after its own copy has made them final.
         for (int before = 0; before < shape_count + 1; ++before)
           for (int distance = 1; distance <= 40; ++distance)
             for (int length : {3, 8, 16, 17, 33, 34}) {
               if (before == shape_count)
                 literals(w, 1 + distance % 8, static_cast<uint32_t>(distance));
               else
                 write_shaped_match(w, match_shapes[before], distance);
               if (distance <= DOZU_NEAR_MAX_DISTANCE)
                 write_near_match(w, distance, length);
               else
                 write_far_match(w, distance, length);
             }
         literals(w, 40, 35);
       }},
      {"a group with a match at each place of a step of literal groups",
       [](stream_writer* w) {
         literals(w, 300, 36);
         // The fast paths take up to 14 groups of literals a step: a run of up to two steps ends
         // in a group whose match stands at each place, with zero bytes around it where a step
         // looks for flag bytes.
         for (int run = 0; run <= 29; ++run)
           for (int place = 0; place < DOZU_TOKENS_PER_FLAG_BYTE; ++place) {
             literals(w, 7, static_cast<uint32_t>(run));
             write_far_match(w, 17 + place, 3 + run);
             literals(w, run * DOZU_TOKENS_PER_FLAG_BYTE, static_cast<uint32_t>(place));
             zero_literals(w, place);
             write_shaped_match(w, match_shapes[(run + place) % shape_count], run);
             zero_literals(w, 7 - place + 2 * DOZU_TOKENS_PER_FLAG_BYTE);
           }
         literals(w, 40, 37);
       }},
  };
}

class fast_decoder_groups : public testing::TestWithParam<stream_case> {};

TEST_P(fast_decoder_groups, equal_the_oracle_at_the_full_output_and_cut_short) {
  stream_writer w;
  GetParam().build(&w);
  const int32_t size = decoded_size(w);
  for (int32_t cap : {size, size + 100, size / 3, size / 2 + 1, size - 5})
    expect_as_oracle(w.stream, cap, "cap " + std::to_string(cap));
}

INSTANTIATE_TEST_SUITE_P(cases, fast_decoder_groups, testing::ValuesIn(group_cases()),
                         [](const auto& info) { return test_case_name(info.param.name); });

// Groups of every token-flag byte that end at each offset before the end of the stream or of
// the output: the fast loop's room checks stand there, and it must hand over with the group
// state right.
TEST(fast_decoder, groups_that_end_at_each_offset_before_the_room_ends) {
  for (int flags : {0x00, 0x01, 0x80, 0xFF, 0x55, 0xAA, 0x3C}) {
    for (int pad = 0; pad < 80; ++pad) {
      stream_writer w;
      literals(&w, 100, static_cast<uint32_t>(pad));
      for (int g = 0; g < 12; ++g) write_group(&w, flags, g, g);
      literals(&w, pad, static_cast<uint32_t>(flags));
      const int32_t size = decoded_size(w);
      const std::string what = "flags " + std::to_string(flags) + ", pad " + std::to_string(pad);
      for (int32_t cap : {size, size + 64, size - pad - 1}) expect_as_oracle(w.stream, cap, what);
    }
  }
}

// Runs of literal groups of each count after a group with a match, with the input's end or the
// room's end at each offset of the run: the step of several groups must stop short of either,
// also where the room ends mid-group. Counts around one and two steps of 7, 14 and 28 groups.
TEST(fast_decoder, runs_of_literal_groups_that_end_at_each_offset_before_either_end) {
  for (int run : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 27, 28, 29}) {
    stream_writer w;
    literals(&w, 700, static_cast<uint32_t>(run));
    literals(&w, 7, 38);
    write_far_match(&w, 17 + run, 3 + run);
    const auto run_input = static_cast<int32_t>(w.stream.size());
    const int32_t run_output = decoded_size(w);
    literals(&w, run * DOZU_TOKENS_PER_FLAG_BYTE, 39);
    const auto run_end = static_cast<int32_t>(w.stream.size());
    literals(&w, 7, 40);
    write_near_match(&w, 1 + run % 16, 3 + run);
    literals(&w, 100, 41);
    const std::string what = "run " + std::to_string(run);
    for (int32_t cut = run_input; cut <= run_end + 1; ++cut)
      expect_as_oracle(bytes(w.stream.begin(), w.stream.begin() + cut), decoded_size(w) + 4096,
                       what + ", cut " + std::to_string(cut));
    // The fast loops keep this much room or less; past it, the careful loop takes the rest.
    constexpr int32_t kept_room = 640;
    for (int32_t cap = run_output + kept_room - 8;
         cap <= run_output + kept_room + run * DOZU_TOKENS_PER_FLAG_BYTE + 8; ++cap)
      expect_as_oracle(w.stream, cap, what);
  }
}

// The fixture streams, at every capacity up to beyond their output.
TEST(fast_decoder, equals_the_oracle_on_the_fixture_streams) {
  for (const decoder_fixture& f : decoder_fixtures())
    for (int32_t cap : {0, 1, 2, 3, 5, 9, 10, 26, 33, 100, 600, 5000})
      expect_as_oracle(f.stream, cap, f.name);
}

TEST(fast_decoder, empty_or_negative_input_reads_and_writes_nothing) {
  const guarded_block out = guarded_alloc(16);
  std::memset(out.data, 0x5A, 16);
  const uint8_t stream[1] = {0};
  EXPECT_EQ(da_dazu_decompress(nullptr, 0, out.data, 16), 0);
  EXPECT_EQ(da_dazu_decompress(stream, -1, out.data, 16), 0);
  EXPECT_EQ(da_dazu_decompress(stream, 1, out.data, 0), 0);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(out.data[i], 0x5A);
  guarded_free(out);
}

// Inputs the encoder finds matches of all kinds in: runs, repeats near and far, text-like noise.
bytes random_input(std::mt19937* rng, int size) {
  bytes in;
  const int alphabet = 2 + static_cast<int>((*rng)() % 60);
  while (static_cast<int>(in.size()) < size) {
    const uint32_t kind = (*rng)() % 4;
    if (kind == 0 || in.size() < 20) {
      const int n = 1 + static_cast<int>((*rng)() % 20);
      for (int i = 0; i < n; ++i) in.push_back(static_cast<uint8_t>('a' + (*rng)() % alphabet));
    } else if (kind == 1) {
      in.insert(in.end(), 1 + (*rng)() % 300, static_cast<uint8_t>((*rng)()));
    } else {
      const size_t back = 1 + (*rng)() % std::min<size_t>(in.size(), 3000);
      const size_t n = 3 + (*rng)() % 80;
      for (size_t i = 0; i < n; ++i) in.push_back(in[in.size() - back]);
    }
  }
  in.resize(static_cast<size_t>(size));
  return in;
}

TEST(fast_decoder, equals_the_oracle_on_encoder_streams) {
  std::mt19937 rng(20240611);
  for (int i = 0; i < 12; ++i) {
    const bytes input = random_input(&rng, 1000 + static_cast<int>(rng() % 12000));
    const bytes stream = compress(input);
    const auto n = static_cast<int32_t>(input.size());
    for (const dozu::decoder_path* path : available_paths()) {
      const decoded got = run_guarded(*path, stream, n, 0, false);
      ASSERT_EQ(got.result, n) << "input " << i << ", " << path->name;
      ASSERT_TRUE(got.output == input) << "input " << i << ", " << path->name;
    }
    for (int32_t cap : {n / 3, n - 600, n - 1, n + 1}) expect_as_oracle(stream, cap, "encoder");
  }
}

TEST(fast_decoder, equals_the_oracle_on_random_valid_streams) {
  std::mt19937 rng(7);
  for (int i = 0; i < 300; ++i) {
    const stream_writer w = random_valid_stream(&rng, 1 + static_cast<int>(rng() % 600));
    const int32_t size = decoded_size(w);
    expect_as_oracle(w.stream, size, "whole output, stream " + std::to_string(i));
    expect_as_oracle(w.stream, static_cast<int32_t>(rng() % (size + 1)), "random cap");
  }
}

TEST(fast_decoder, equals_the_oracle_on_random_malformed_streams) {
  std::mt19937 rng(11);
  for (int i = 0; i < 400; ++i) {
    bytes stream;
    if (i % 2 == 0) {
      // Noise: matches in either form, mostly reaching too far back sooner or later.
      stream.resize(rng() % 3000);
      for (uint8_t& b : stream) b = static_cast<uint8_t>(rng());
    } else {
      // A valid stream with bytes flipped and cut short at a random point.
      stream = random_valid_stream(&rng, 50 + static_cast<int>(rng() % 400)).stream;
      for (int k = 1 + static_cast<int>(rng() % 4); k > 0; --k)
        stream[rng() % stream.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
      stream.resize(rng() % (stream.size() + 1));
    }
    const auto cap = static_cast<int32_t>(rng() % 40000);
    expect_as_oracle(stream, cap, "malformed stream " + std::to_string(i));
  }
}

// The best path is the first that this processor has in the table, fastest first.
TEST(decoder_path, best_is_the_fastest_this_processor_has) {
  const std::vector<const dozu::decoder_path*> paths = available_paths();
  ASSERT_FALSE(paths.empty()) << "not even the portable path is available";
  EXPECT_STREQ(dozu::best_decoder_path().name, paths.front()->name);
}

// The portable path runs everywhere, so it comes last: no path after it would ever be chosen.
TEST(decoder_path, the_portable_path_closes_the_table) {
  const auto paths = dozu::decoder_paths();
  ASSERT_FALSE(paths.empty());
  EXPECT_STREQ(paths.back().name, "portable");
  EXPECT_TRUE(dozu::decoder_path_available(paths.back()));
}

// The widest vectors that this processor has, as the public call must take them: a table out of
// order would silently leave them unused.
const char* widest_decoder_path_here() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  if (processor_runs_path("avx512vbmi")) return "avx512vbmi";
  if (__builtin_cpu_supports("avx2")) return "avx2";
  if (__builtin_cpu_supports("ssse3")) return "ssse3";
#elif defined(__aarch64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return "neon";
#endif
  return "portable";
}

TEST(decoder_path, the_public_call_takes_the_widest_vectors_here) {
  EXPECT_STREQ(dozu::best_decoder_path().name, widest_decoder_path_here());
}

// A path offered on a processor without its instructions dies on the first stream it decodes:
// where the wider instruction sets are missing, only the paths of those present may be offered,
// the chosen one above all.
TEST(decoder_path, offers_only_paths_whose_instructions_this_processor_has) {
  EXPECT_TRUE(processor_runs_path(dozu::best_decoder_path().name))
      << "chosen: " << dozu::best_decoder_path().name;
  for (const dozu::decoder_path* path : available_paths())
    EXPECT_TRUE(processor_runs_path(path->name)) << path->name;
}

}  // namespace
