// The encoder's exact token stream: the fixtures, the reference encoder on the corpus, the size
// bound, and the round trip through the decoder. Generated inputs run on every search path in
// search_paths_test.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "dozu/dozu.h"
#include "dozu/encoder_layout.h"
#include "tests/fixtures.h"
#include "tests/oracle_encoder.h"
#include "tests/test_support.h"

namespace {

class encoder_fixtures_test : public testing::TestWithParam<encoder_fixture> {};

TEST_P(encoder_fixtures_test, gives_the_exact_stream) {
  const encoder_fixture& e = GetParam();
  EXPECT_EQ(to_hex(compress(e.input)), to_hex(e.stream));
  EXPECT_EQ(to_hex(oracle_compress(e.input)), to_hex(e.stream));
  EXPECT_EQ(decompress(e.stream, e.input.size()), e.input);
}

INSTANTIATE_TEST_SUITE_P(table, encoder_fixtures_test, testing::ValuesIn(encoder_fixtures()),
                         [](const auto& info) { return test_case_name(info.param.name); });

void expect_equal_to_oracle(const bytes& input) {
  const bytes stream = compress(input);
  ASSERT_EQ(stream, oracle_compress(input));
  EXPECT_LE(static_cast<int64_t>(stream.size()),
            dozu_compress_bound(static_cast<int32_t>(input.size())));
  EXPECT_EQ(decompress(stream, input.size()), input);
}

TEST(encoder_corpus, equals_the_oracle_and_round_trips) {
  const std::vector<corpus_file> files = load_corpus();
  if (files.empty()) GTEST_SKIP() << "no corpus folder";
  for (const corpus_file& f : files) {
    SCOPED_TRACE(f.name);
    expect_equal_to_oracle(f.data);
  }
}

// Random bytes, each drawn again while it would repeat an earlier 3-byte window.
bytes without_repeated_triples(size_t n) {
  std::mt19937 rng(99);
  std::set<uint32_t> seen;
  bytes out;
  while (out.size() < n) {
    const auto b = static_cast<uint8_t>(rng());
    if (out.size() >= 2) {
      const uint32_t triple = out[out.size() - 2] << 16 | out[out.size() - 1] << 8 | b;
      if (!seen.insert(triple).second) continue;
    }
    out.push_back(b);
  }
  return out;
}

TEST(encoder_bound, is_reached_exactly_when_no_match_is_chosen) {
  for (int n : {1, 2, 7, 8, 9, 16, 17, 255, 256, 1000}) {
    const bytes distinct = without_repeated_triples(static_cast<size_t>(n));
    const bytes stream = compress(distinct);
    EXPECT_EQ(static_cast<int64_t>(stream.size()), dozu_compress_bound(n)) << n;
    EXPECT_EQ(static_cast<int64_t>(stream.size()), n + (n + 7) / 8 + 1) << n;
  }
}

TEST(encoder_bound, empty_input_writes_nothing) {
  uint8_t out[4] = {9, 9, 9, 9};
  const uint8_t in[1] = {1};
  EXPECT_EQ(da_dazu_compress(in, out, 0), 0);
  EXPECT_EQ(da_dazu_compress(in, out, -5), 0);
  EXPECT_EQ(out[0], 9);
  EXPECT_EQ(dozu_compress_bound(0), 0);
  EXPECT_EQ(dozu_compress_bound(INT32_MAX), int64_t{INT32_MAX} + 268435456 + 1);
}

// A stream longer than the ceiling is refused with -1, and nothing is written past the ceiling.
TEST(encoder_ceiling, refuses_a_longer_stream_without_writing_past_it) {
  const bytes input = random_bytes(100, 256, 7);  // no matches: a 114-byte stream
  const int64_t full = dozu_compress_bound(100);
  for (int64_t ceiling : {int64_t{2}, int64_t{3}, int64_t{50}, full - 1, full, full + 5}) {
    SCOPED_TRACE(ceiling);
    bytes out(static_cast<size_t>(full) + 16, 0xEE);
    const int32_t r = dozu::compress_limited(input.data(), out.data(), 100, ceiling);
    EXPECT_EQ(r, ceiling >= full ? full : -1);
    for (size_t i = static_cast<size_t>(std::min(ceiling, full)); i < out.size(); ++i)
      ASSERT_EQ(out[i], 0xEE) << i;
  }
}

}  // namespace
