// The parallel call writes the one-thread stream byte for byte: with borders where the parses of
// two pieces meet late or never (inside long matches, runs and short patterns, far matches from
// the piece before, stretches of literals, positions that alias in the chain), with more threads
// than pieces, on every search path, through the public call, and when memory or threads cannot
// be had.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dozu/dozu.h"
#include "dozu/encoder/internal_calls.h"
#include "dozu/encoder/search_paths.h"
#include "tests/support/generators.h"
#include "tests/support/test_support.h"

namespace {

constexpr uint8_t untouched = 0xEE;

bytes pieces_stream(const bytes& in, const dozu::parallel_setup& setup) {
  const auto n = static_cast<int32_t>(in.size());
  bytes out(static_cast<size_t>(dozu_compress_bound(n)) + 16, untouched);
  const int32_t m = dozu::compress_in_pieces(in.data(), out.data(), n, setup);
  EXPECT_GE(m, 0);
  for (size_t i = static_cast<size_t>(std::max(m, 0)); i < out.size(); ++i)
    if (out[i] != untouched) {
      ADD_FAILURE() << "byte " << i << " written past the stream of " << m;
      break;
    }
  out.resize(static_cast<size_t>(std::max(m, 0)));
  return out;
}

dozu::parallel_setup setup_of(int32_t n, int32_t threads, int32_t piece_bytes,
                              int32_t overlap_bytes) {
  dozu::parallel_setup setup = dozu::default_parallel_setup(n, threads);
  setup.piece_bytes = piece_bytes;
  setup.overlap_bytes = overlap_bytes;
  // Every piece from the input's start, however soon one thread would have finished it.
  setup.one_thread_bytes = 0;
  return setup;
}

void expect_pieces_give(const bytes& in, const dozu::parallel_setup& setup, const bytes& expected) {
  SCOPED_TRACE("threads " + std::to_string(setup.threads) + ", pieces of " +
               std::to_string(setup.piece_bytes) + ", overlap " +
               std::to_string(setup.overlap_bytes));
  const bytes stream = pieces_stream(in, setup);
  if (stream != expected) {
    const auto diff = std::mismatch(stream.begin(), stream.end(), expected.begin(), expected.end());
    ADD_FAILURE() << "stream of " << stream.size() << " bytes, one thread's " << expected.size()
                  << ", first difference at offset " << (diff.first - stream.begin());
  }
}

bytes random_text(size_t n, uint32_t seed) {
  return random_bytes(n, 256, seed);
}

// An input with a border placed at `border`, where it hurts.
struct border_case {
  std::string name;
  bytes input;
  int32_t border;
};

void PrintTo(const border_case& c, std::ostream* os) {
  *os << c.name;
}

// A run of zeros (period 0) or a repeated pattern of period bytes, between random bytes.
bytes with_run(int period, size_t before, size_t length, size_t after) {
  const bytes run = period == 0 ? bytes(length, 0) : periodic(period, length, 7);
  return concat({random_text(before, 1), run, random_text(after, 2)});
}

// Random bytes, a run of period 3 from `before` on, `length3` long, that goes on with period 4
// for `length4` bytes, and random bytes: in the 3-byte run the full near matches at distance 3
// end where it turns, and the full ones at distance 4 start there.
bytes period_3_turning_into_4(size_t before, size_t length3, size_t length4) {
  bytes in = concat({random_text(before, 24), periodic(3, length3, 25)});
  for (size_t i = 0; i < length4; ++i) in.push_back(in[in.size() - 4]);
  const bytes after = random_text(3000, 26);
  in.insert(in.end(), after.begin(), after.end());
  return in;
}

std::vector<border_case> border_cases() {
  std::vector<border_case> cases;
  // A piece that starts inside the 3-byte run takes full near matches at distance 3 shifted
  // against the true ones, the last of them ending where the run turns, at its second token
  // boundary, followed by a full one at distance 4: the border's parse must not be taken for the
  // true one inside it.
  cases.push_back({"3-byte run turning into a 4-byte one",
                   period_3_turning_into_4(1000, 6000 + 2 * 2050 - 1000, 7000), 6000});
  {
    // A near match of the longest length, at distance 5, with the border in its middle.
    bytes in = random_text(5000, 3);
    append_copy(&in, 5, DOZU_ENCODER_MAX_MATCH);
    const bytes tail = random_text(3000, 4);
    in.insert(in.end(), tail.begin(), tail.end());
    cases.push_back({"inside a longest near match", in, 5000 + 1025});
  }
  {
    // A far match at the farthest distance, its source in the piece before the border.
    bytes in = random_text(6000, 5);
    append_copy(&in, DOZU_FAR_MAX_DISTANCE, 34);
    const bytes tail = random_text(3000, 6);
    in.insert(in.end(), tail.begin(), tail.end());
    cases.push_back({"far match at the farthest distance after the border", in, 6000});
    cases.push_back({"far match at the farthest distance over the border", in, 6017});
  }
  for (int period : {0, 2, 3, 7, 16, 17, 40}) {
    const std::string what =
        period == 0 ? "run of zeros" : std::to_string(period) + "-byte pattern";
    // Long enough for several borders at the smaller piece sizes below.
    const bytes in = with_run(period, 3000, 30000, 3000);
    cases.push_back({what + " across borders", in, 3000 + 10007});
    cases.push_back({what + " starting at a border", in, 3000});
    cases.push_back({what + " ending at a border", in, 33000});
    // Where the run meets the input's end, a match takes only what is left.
    cases.push_back({what + " to the input's end", with_run(period, 3000, 30000, 0), 3000 + 10007});
  }
  {
    const bytes in = random_text(30000, 8);
    cases.push_back({"literal stretch across the border", in, 15001});
  }
  {
    // A trigram planted again 2^16 positions later: the chain's 16-bit entries alias there.
    bytes in = random_text(70000, 9);
    std::copy_n(in.begin() + 1000, 3, in.begin() + 1000 + 65536);
    cases.push_back({"trigrams 2^16 apart across the border", in, 1000 + 65536});
    cases.push_back({"trigrams 2^16 apart after the border", in, 1000 + 65536 - 700});
  }
  return cases;
}

class border_test : public testing::TestWithParam<border_case> {};

TEST_P(border_test, gives_the_one_thread_stream) {
  const bytes& in = GetParam().input;
  const auto n = static_cast<int32_t>(in.size());
  const bytes expected = compress(in);
  for (const int32_t delta : {-2, -1, 0, 1, 2, 33})
    for (const int32_t overlap : {0, 1024})
      for (const int32_t threads : {2, 7}) {
        const int32_t border = GetParam().border + delta;
        expect_pieces_give(in, setup_of(n, threads, border, overlap), expected);
      }
  // Many borders: pieces of a few thousand bytes, fewer than a longest match, and of one byte.
  for (const int32_t piece : {1000, 2049, 2050, 3001})
    expect_pieces_give(in, setup_of(n, 3, piece, 64), expected);
  expect_pieces_give(in, setup_of(n, 16, 1, 0), expected);
}

INSTANTIATE_TEST_SUITE_P(table, border_test, testing::ValuesIn(border_cases()),
                         [](const auto& info) { return test_case_name(info.param.name); });

// From one byte to a few pieces, every piece length up to past the input, on 1 to 16 threads:
// a piece of fewer bytes than a match, pieces that start within the last bytes, more threads than
// pieces.
TEST(parallel_short_inputs, give_the_one_thread_stream) {
  for (int32_t n = 1; n <= 40; ++n) {
    const bytes in = concat({random_bytes(static_cast<size_t>(n) / 2, 3, static_cast<uint32_t>(n)),
                             bytes(static_cast<size_t>(n) - static_cast<size_t>(n) / 2, 0x61)});
    SCOPED_TRACE("input of " + std::to_string(n));
    const bytes expected = compress(in);
    for (const int32_t piece : {1, 2, 3, 4, 7, 39, 41})
      for (const int32_t threads : {1, 2, 16})
        for (const int32_t overlap : {0, 5})
          expect_pieces_give(in, setup_of(n, threads, piece, overlap), expected);
  }
}

TEST(parallel_paths, every_search_path_gives_the_one_thread_stream) {
  const bytes in =
      concat({with_run(7, 2500, 9000, 100), random_text(20000, 12), with_run(0, 100, 5000, 40)});
  const bytes expected = compress(in);
  const auto n = static_cast<int32_t>(in.size());
  for (const dozu::search_path& path : dozu::search_paths()) {
    if (!dozu::search_path_available(path)) continue;
    SCOPED_TRACE(path.name);
    for (const int32_t threads : {1, 3}) {
      dozu::parallel_setup setup = setup_of(n, threads, 1999, 64);
      setup.searches = path.searches();
      expect_pieces_give(in, setup, expected);
    }
  }
}

// Input past the size from which the public call splits its work: a text, a run, a pattern.
bytes large_mixed_input() {
  bytes in;
  for (const corpus_file& f : load_corpus()) in.insert(in.end(), f.data.begin(), f.data.end());
  if (in.empty()) in = random_bytes(DOZU_PARALLEL_MIN_INPUT, 26, 13);
  in.resize(std::max<size_t>(in.size(), DOZU_PARALLEL_MIN_INPUT), 0);
  const bytes pattern = with_run(3, 10, 300000, 10);
  in.insert(in.end(), pattern.begin(), pattern.end());
  return in;
}

bytes public_stream(const bytes& in, int32_t threads) {
  const auto n = static_cast<int32_t>(in.size());
  bytes out(static_cast<size_t>(dozu_compress_bound(n)) + 1, untouched);
  const int32_t m = dozu_compress_parallel(in.data(), out.data(), n, threads);
  EXPECT_GT(m, 0) << "on " << threads << " threads";
  EXPECT_EQ(out[static_cast<size_t>(std::max(m, 0))], untouched);
  out.resize(static_cast<size_t>(std::max(m, 0)));
  return out;
}

TEST(parallel_public_call, gives_the_one_thread_stream_at_every_count) {
  const bytes in = large_mixed_input();
  const bytes expected = compress(in);
  for (const int32_t threads : {0, 1, 2, 3, 7, 16}) EXPECT_EQ(public_stream(in, threads), expected);
  const bytes short_in = random_bytes(DOZU_PARALLEL_MIN_INPUT - 1, 4, 15);
  EXPECT_EQ(public_stream(short_in, 0), compress(short_in));
}

TEST(parallel_public_call, refuses_a_negative_count_and_writes_nothing_for_no_input) {
  const uint8_t in[3] = {1, 2, 3};
  uint8_t out[8];
  std::fill(std::begin(out), std::end(out), untouched);
  EXPECT_EQ(dozu_compress_parallel(in, out, 3, -1), DOZU_BAD_THREADS);
  EXPECT_EQ(dozu_compress_parallel(in, out, 0, 4), 0);
  EXPECT_EQ(dozu_compress_parallel(in, out, -5, 0), 0);
  EXPECT_TRUE(
      std::all_of(std::begin(out), std::end(out), [](uint8_t b) { return b == untouched; }));
}

// A block of 1,000 random bytes over and over: every token is a far match of 34 bytes, and the
// pieces' parses, shifted against the true one, never meet it, so that the bridge carries the
// stream across each piece of the public call's size in batch after batch of two-byte tokens.
TEST(parallel_bridge, carries_a_repeated_block_across_whole_pieces) {
  bytes in = random_text(1000, 27);
  append_copy(&in, 1000, 305000 - in.size());
  const auto n = static_cast<int32_t>(in.size());
  const bytes expected = compress(in);
  dozu::parallel_setup setup = dozu::default_parallel_setup(n, 2);
  setup.one_thread_bytes = 0;
  expect_pieces_give(in, setup, expected);
}

// Pieces whose second stretch takes the long chain on where its first search's longest match
// stands at the window's far edge, and only there: table rows, then a copy of the rows from that
// far back, long enough to hold the stretch's start; and the table that the corpus holds, in
// pieces of a few stretches, where it does the same.
TEST(parallel_long_chain, pieces_take_it_on_with_the_window_whole) {
  bytes rows = table_rows(3, 3000, 28);
  append_copy(&rows, DOZU_FAR_MAX_DISTANCE, 4500);
  const bytes more = table_rows(3, 3000, 29);
  rows.insert(rows.end(), more.begin(), more.end());
  std::vector<corpus_file> inputs = {{"rows copied from the far edge", rows}};
  for (const corpus_file& f : load_corpus())
    if (f.name == "kppkn.gtb") inputs.push_back(f);
  for (const corpus_file& input : inputs) {
    SCOPED_TRACE(input.name);
    const bytes& in = input.data;
    const auto n = static_cast<int32_t>(in.size());
    const bytes expected = compress(in);
    for (const int32_t piece : {4096, 8192})
      for (const int32_t overlap : {0, 1024})
        expect_pieces_give(in, setup_of(n, 2, piece, overlap), expected);
  }
}

// The calling thread lays out the one-thread stream alone before any piece, and hands the rest
// over at the end of one of its finder's stretches, with its flag groups open in any state: in
// text dense with matches, runs and patterns that go on across the handover, a literal stretch,
// table rows, and where the one-thread stream ends before any handover.
TEST(parallel_one_thread_start, hands_over_anywhere_in_the_one_thread_stream) {
  struct start_case {
    std::string name;
    bytes input;
  };
  bytes copies = random_bytes(3000, 4, 20);
  for (int i = 0; i < 1500; ++i) {
    append_copy(&copies, 1 + static_cast<size_t>(i * 37 % 2064), 3 + static_cast<size_t>(i % 13));
    const bytes fresh = random_bytes(static_cast<size_t>(i % 3), 4, static_cast<uint32_t>(i));
    copies.insert(copies.end(), fresh.begin(), fresh.end());
  }
  const std::vector<start_case> cases = {
      {"copies among few letters", copies},
      {"run of zeros", with_run(0, 3000, 50000, 2000)},
      {"3-byte pattern", with_run(3, 3000, 50000, 2000)},
      {"random bytes", random_text(40000, 21)},
      {"table rows", table_rows(5, 50000, 22)},
  };
  for (const start_case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto n = static_cast<int32_t>(c.input.size());
    const bytes expected = compress(c.input);
    for (int32_t handover = 1; handover < n + 4000; handover += 1637)
      for (const int32_t threads : {1, 3}) {
        SCOPED_TRACE("handover from " + std::to_string(handover));
        dozu::parallel_setup setup = setup_of(n, threads, 5000 + handover % 3000, 700);
        setup.one_thread_bytes = handover;
        expect_pieces_give(c.input, setup, expected);
      }
  }
}

TEST(parallel_faults, memory_that_cannot_be_had_gives_its_own_result) {
  const bytes in = random_text(50000, 16);
  dozu::parallel_setup setup = setup_of(50000, 4, 5000, 1024);
  setup.allocation_fails = true;
  bytes out(static_cast<size_t>(dozu_compress_bound(50000)));
  EXPECT_EQ(dozu::compress_in_pieces(in.data(), out.data(), 50000, setup), DOZU_NO_MEMORY);
}

TEST(parallel_faults, threads_that_cannot_start_leave_the_stream_as_it_is) {
  const bytes in = with_run(16, 40000, 20000, 40000);
  const auto n = static_cast<int32_t>(in.size());
  const bytes expected = compress(in);
  for (const int32_t starting : {0, 1, 5}) {
    SCOPED_TRACE(std::to_string(starting) + " of 6 threads start");
    dozu::parallel_setup setup = setup_of(n, 7, 3000, 1024);
    setup.threads_that_start = starting;
    expect_pieces_give(in, setup, expected);
  }
}

}  // namespace
