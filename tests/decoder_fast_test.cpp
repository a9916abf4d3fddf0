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
#include "tests/support/decoder_paths.h"
#include "tests/support/decoder_streams.h"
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
    const bytes stream = damaged_stream(&rng, i % 2 == 0);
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
  // The wide paths' bit steps take BMI1 and BMI2.
  const bool bmi = __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
  if (bmi && processor_runs_path("avx512vbmi")) return "avx512vbmi";
  if (bmi && __builtin_cpu_supports("avx2")) return "avx2";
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
