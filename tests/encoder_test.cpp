// The encoder's exact token stream: the worked examples, the literal oracle on generated inputs
// and the corpus, the size bound, and the round trip through the decoder.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "dozu/dozu.h"
#include "dozu/encoder_layout.h"
#include "tests/oracle_encoder.h"
#include "tests/test_support.h"

namespace {

bytes rising(int first, int count) {
  bytes out;
  for (int i = 0; i < count; ++i) out.push_back(static_cast<uint8_t>(first + i));
  return out;
}

bytes letters(char from, char to) {
  return rising(from, to - from + 1);
}

struct example {
  const char* name;
  bytes input;
  bytes stream;
};

std::vector<example> worked_examples() {
  const bytes forty = rising(0x30, 40);
  const bytes pieces = from_text("abcghimnostudefjklpqrvwx");
  const bytes a_to_x = letters('a', 'x');
  return {
      {"single byte", from_text("a"), from_hex("00 00 61")},
      {"aaaa", from_text("aaaa"), from_hex("02 01 61 00 00")},
      {"abab", from_text("abab"), from_hex("00 00 61 62 61 62")},
      {"abcabcabc", from_text("abcabcabc"), from_hex("08 01 61 62 63 02 03")},
      {"nine different", from_text("abcdefghi"), from_hex("00 00 61 62 63 64 65 66 67 68 00 69")},
      {"ten different", from_text("abcdefghij"),
       from_hex("00 00 61 62 63 64 65 66 67 68 00 69 6A")},
      {"tie goes to the nearer", from_text("abcXabcYabc"),
       from_hex("50 03 61 62 63 58 03 00 59 03 00")},
      {"period 16", repeat(rising(0x41, 16), 4),
       from_hex("00 01 41 42 43 44 45 46 47 48 00 49 4A 4B 4C 4D 4E 4F 50 01 0F 2D")},
      {"period 17", repeat(rising(0x41, 17), 4),
       from_hex("00 00 41 42 43 44 45 46 47 48 00 49 4A 4B 4C 4D 4E 4F 50 06 51 1F 00 0E 00")},
      {"run of 2051", bytes(2051, 'a'), from_hex("02 01 61 70 FF")},
      {"run of 2052", bytes(2052, 'a'), from_hex("02 01 61 70 FF 61")},
      {"run of 2054", bytes(2054, 'a'), from_hex("06 03 61 70 FF 00 00")},
      {"run of 4101", bytes(4101, 'a'), from_hex("06 03 61 70 FF 70 FF")},
      {"far match at 2064", concat({from_text("ABC"), bytes(2061, 0), from_text("ABC")}),
       from_hex("70 03 41 42 43 00 70 FF 00 07 E0 FF")},
      {"out of reach at 2065", concat({from_text("ABC"), bytes(2062, 0), from_text("ABC")}),
       from_hex("30 03 41 42 43 00 70 FF 00 08 41 42 00 43")},
      {"capping decides the winner",
       concat({forty, {0x7A}, bytes(forty.begin(), forty.begin() + 35), {0x79}, forty, {0x77}}),
       concat({from_hex("00 00 30 31 32 33 34 35 36 37 00 38"), rising(0x39, 7), from_hex("00"),
               rising(0x40, 8), from_hex("00"), rising(0x48, 8), from_hex("00"), rising(0x50, 8),
               from_hex("32 7A 1F 18 52 79 1F 13 03 3C 77")})},
      {"8th match as the 8th token", concat({a_to_x, pieces, from_text("bcdZ")}),
       from_hex("00 08 61 62 63 64 65 66 67 68 00 69 6A 6B 6C 6D 6E 6F 70 00 71 72 73 74 75 76 77 "
                "78 FF 00 07 00 04 00 01 0E 00 00 10 00 0D 00 0A 00 07 01 00 00 1E 5A")},
      {"8th match ends the stream", concat({a_to_x, pieces}),
       from_hex("00 08 61 62 63 64 65 66 67 68 00 69 6A 6B 6C 6D 6E 6F 70 00 71 72 73 74 75 76 77 "
                "78 FF 00 07 00 04 00 01 0E 00 00 10 00 0D 00 0A 00 07")},
      {"8th match inside a token group", concat({a_to_x, from_text("Q"), pieces, from_text("Z")}),
       from_hex("00 08 61 62 63 64 65 66 67 68 00 69 6A 6B 6C 6D 6E 6F 70 00 71 72 73 74 75 76 77 "
                "78 FE 51 00 08 00 05 00 02 0F 00 00 11 00 0E 00 0B 01 00 08 00 5A")},
  };
}

void PrintTo(const example& e, std::ostream* os) {
  *os << e.name;
}

class worked_example : public testing::TestWithParam<example> {};

TEST_P(worked_example, gives_the_exact_stream) {
  const example& e = GetParam();
  EXPECT_EQ(to_hex(compress(e.input)), to_hex(e.stream));
  EXPECT_EQ(to_hex(oracle_compress(e.input)), to_hex(e.stream));
  EXPECT_EQ(decompress(e.stream, e.input.size()), e.input);
}

INSTANTIATE_TEST_SUITE_P(table, worked_example, testing::ValuesIn(worked_examples()),
                         [](const auto& info) { return test_case_name(info.param.name); });

struct generated {
  std::string name;
  bytes input;
};

bytes random_bytes(size_t n, int alphabet, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> pick(0, alphabet - 1);
  bytes out(n);
  for (uint8_t& b : out) b = static_cast<uint8_t>('a' + pick(rng));
  return out;
}

bytes periodic(int period, size_t n, uint32_t seed) {
  const bytes unit = random_bytes(static_cast<size_t>(period), 256 - 'a', seed);
  bytes out;
  while (out.size() < n) out.push_back(unit[out.size() % unit.size()]);
  return out;
}

// A random block, then a copy of its start at `distance`, so the copy sits right at the edge.
bytes copy_at(int distance, uint32_t seed) {
  bytes out = random_bytes(static_cast<size_t>(distance), 200, seed);
  const bytes head(out.begin(), out.begin() + 50);
  out.insert(out.end(), head.begin(), head.end());
  return out;
}

// Copies that agree with several earlier places on 33 to 36 bytes, far and near.
bytes capped_ties(uint32_t seed) {
  std::mt19937 rng(seed);
  const bytes base = random_bytes(60, 200, seed);
  bytes out = base;
  for (int round = 0; round < 12; ++round) {
    const int agree = 33 + static_cast<int>(rng() % 4);
    const int gap = static_cast<int>(rng() % 30);
    out.insert(out.end(), base.begin(), base.begin() + agree);
    const bytes noise = random_bytes(static_cast<size_t>(gap) + 1, 200, seed + 100 + round);
    out.insert(out.end(), noise.begin(), noise.end());
  }
  return out;
}

// Literals mixed with short repeats, so that 8th matches fall at every token position.
bytes short_repeats(uint32_t seed) {
  std::mt19937 rng(seed);
  bytes out = random_bytes(40, 26, seed);
  while (out.size() < 3000) {
    if (rng() % 3 == 0) {
      out.push_back(static_cast<uint8_t>('A' + rng() % 26));
    } else {
      const size_t from = out.size() - 1 - rng() % std::min<size_t>(out.size() - 1, 40);
      const size_t len = 3 + rng() % 4;
      for (size_t k = 0; k < len; ++k) out.push_back(out[from + k]);
    }
  }
  return out;
}

std::vector<generated> generated_inputs() {
  std::vector<generated> cases;
  for (uint32_t seed : {1u, 2u}) {
    cases.push_back({"random_" + std::to_string(seed), random_bytes(5000, 256 - 'a', seed)});
    cases.push_back({"two_letters_" + std::to_string(seed), random_bytes(6000, 2, seed)});
    cases.push_back({"capped_ties_" + std::to_string(seed), capped_ties(seed)});
    cases.push_back({"short_repeats_" + std::to_string(seed), short_repeats(seed)});
  }
  for (int n : {2049, 2050, 2051, 2053, 4100, 4101, 4102, 6150, 6151, 6152})
    cases.push_back({"run_" + std::to_string(n), bytes(static_cast<size_t>(n), 0x5A)});
  for (int p = 1; p <= 40; ++p)
    cases.push_back({"period_" + std::to_string(p), periodic(p, 2500, static_cast<uint32_t>(p))});
  for (int p = 2062; p <= 2066; ++p) {
    cases.push_back({"period_" + std::to_string(p), periodic(p, 5000, static_cast<uint32_t>(p))});
    cases.push_back({"copy_at_" + std::to_string(p), copy_at(p, static_cast<uint32_t>(p))});
  }
  return cases;
}

void PrintTo(const generated& g, std::ostream* os) {
  *os << g.name;
}

class against_oracle : public testing::TestWithParam<generated> {};

void expect_equal_to_oracle(const bytes& input) {
  const bytes stream = compress(input);
  ASSERT_EQ(stream, oracle_compress(input));
  EXPECT_LE(static_cast<int64_t>(stream.size()),
            dozu_compress_bound(static_cast<int32_t>(input.size())));
  EXPECT_EQ(decompress(stream, input.size()), input);
}

TEST_P(against_oracle, equals_it_and_round_trips) {
  expect_equal_to_oracle(GetParam().input);
}

INSTANTIATE_TEST_SUITE_P(generated, against_oracle, testing::ValuesIn(generated_inputs()),
                         [](const auto& info) { return info.param.name; });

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
  const bytes input = random_bytes(100, 256 - 'a', 7);  // no matches: a 114-byte stream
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
