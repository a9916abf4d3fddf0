// The decoder on the format's worked examples and on its bounds: cut streams, full outputs,
// bad distances.
#include <gtest/gtest.h>

#include "dozu/dozu.h"
#include "tests/test_support.h"

namespace {

struct decode_case {
  const char* name;
  bytes stream;
  int32_t cap;
  int32_t result;
  bytes output;  // the first bytes of out when result > 0, or what a failing match left behind
};

bytes a_times(int n) {
  return bytes(static_cast<size_t>(n), 'a');
}

std::vector<decode_case> decode_cases() {
  const bytes stream_a = from_hex("FE FF 61 (00 00)x7 01 00 00 00 62");
  const bytes stream_b = from_hex("FE FF 61 (00 00)x7 80 62 63 64 65 66 67 68 00 00 00 00 7A");
  bytes literals;
  for (int i = 0; i < 2064; ++i) literals.push_back(static_cast<uint8_t>(i * 7 + i / 256));
  // 2064 literals fill 258 token groups; the match is the first token of the next one.
  bytes far_2064;
  for (int i = 0; i < 2064; ++i) {
    if (i % 8 == 0) far_2064.push_back(0x00);
    if (i == 0) far_2064.push_back(0x00);
    far_2064.push_back(literals[static_cast<size_t>(i)]);
  }
  far_2064.insert(far_2064.end(), {0x01, 0xE0, 0xFF});
  const bytes far_output = concat({literals, bytes(literals.begin(), literals.begin() + 3)});
  return {
      {"worked example", from_hex("08 01 61 62 63 02 03"), 9, 9, from_text("abcabcabc")},
      {"both forms",
       from_hex("00 02 61 62 63 64 65 66 67 68 00 69 6A 6B 6C 6D 6E 6F 70 A0 71 72 73 74 75 01 04 "
                "5A 00 02"),
       31, 31, from_text("abcdefghijklmnopqrstuabcdZZZZZZ")},
      {"stream A", stream_a, 100, 26, concat({a_times(25), from_text("b")})},
      {"stream B", stream_b, 100, 33, concat({a_times(22), from_text("bcdefghhhhz")})},
      {"run fills capacity exactly", from_hex("02 01 61 00 06"), 10, 10, a_times(10)},
      {"match cut at capacity", from_hex("02 01 61 00 06"), 5, 5, a_times(5)},
      {"capacity beyond the stream", from_hex("02 01 61 00 06"), 100, 10, a_times(10)},
      {"longest near length", from_hex("02 01 61 F0 FF"), 5000, 4099, a_times(4099)},
      {"far match at the largest distance", far_2064, 3000, 2067, far_output},
      {"near match first", from_hex("01 01 00 00"), 10, -1, {}},
      {"far match first", from_hex("01 00 00 00"), 10, -1, {}},
      {"overlapping distance 2", from_hex("04 01 61 62 01 00"), 10, 5, from_text("ababa")},
      {"distance beyond the output", from_hex("04 01 61 62 02 00"), 10, -1, from_text("ab")},
      {"bad match past the capacity unseen", from_hex("02 01 61 04 00"), 1, 1, from_text("a")},
      {"bad match within the capacity", from_hex("02 01 61 04 00"), 2, -1, from_text("a")},
      {"cut at a token boundary", from_hex("08 01 61 62 63"), 9, 3, from_text("abc")},
      {"unused flag bits ignored", from_hex("F8 FF 61 62 63 02 03"), 9, 9, from_text("abcabcabc")},
      {"empty stream", {}, 10, 0, {}},
      {"zero capacity", from_hex("08 01 61"), 0, 0, {}},
      {"one byte: a lone token-flag byte", from_hex("00"), 10, 0, {}},
      {"two bytes: both flag bytes, no token", from_hex("00 00"), 10, 0, {}},
      {"ends after a later token-flag byte", from_hex("00 00 (61)x8 00"), 20, 8, a_times(8)},
      {"ends inside a match", from_hex("02 01 61 00"), 20, 1, from_text("a")},
  };
}

void PrintTo(const decode_case& c, std::ostream* os) {
  *os << c.name;
}

class decoder_cases : public testing::TestWithParam<decode_case> {};

TEST_P(decoder_cases, decodes_exactly_within_bounds) {
  const decode_case& c = GetParam();
  // The stream sits in a block of exactly its size, so a sanitizer sees any read past it.
  std::vector<uint8_t> stream(c.stream);
  constexpr uint8_t sentinel = 0xA5;
  std::vector<uint8_t> out(static_cast<size_t>(c.cap) + 64, sentinel);
  const int32_t result = da_dazu_decompress(stream.empty() ? nullptr : stream.data(),
                                            static_cast<int32_t>(stream.size()), out.data(), c.cap);
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(bytes(out.begin(), out.begin() + static_cast<ptrdiff_t>(c.output.size())), c.output);
  const size_t written = result > 0 ? static_cast<size_t>(result) : c.output.size();
  for (size_t i = written; i < out.size(); ++i) ASSERT_EQ(out[i], sentinel) << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(table, decoder_cases, testing::ValuesIn(decode_cases()),
                         [](const auto& info) { return test_case_name(info.param.name); });

TEST(decoder, negative_length_is_an_empty_stream) {
  uint8_t out[4] = {7, 7, 7, 7};
  const uint8_t stream[1] = {0};
  EXPECT_EQ(da_dazu_decompress(stream, -4, out, 4), 0);
  EXPECT_EQ(out[0], 7);
}

}  // namespace
