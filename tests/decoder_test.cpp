// The decoder on the fixture streams: exact output within its bounds, cut streams, full
// outputs, bad distances.
#include <gtest/gtest.h>

#include "dozu/dozu.h"
#include "tests/support/fixtures.h"
#include "tests/support/test_support.h"

namespace {

class decoder_cases : public testing::TestWithParam<decoder_fixture> {};

TEST_P(decoder_cases, decodes_exactly_within_bounds) {
  const decoder_fixture& c = GetParam();
  // The stream sits in a block of exactly its size, so a sanitizer sees any read past it.
  std::vector<uint8_t> stream(c.stream);
  constexpr uint8_t sentinel = 0xA5;
  constexpr size_t beyond = 64;
  std::vector<uint8_t> out(static_cast<size_t>(c.cap) + beyond, sentinel);
  const int32_t result = da_dazu_decompress(stream.empty() ? nullptr : stream.data(),
                                            static_cast<int32_t>(stream.size()), out.data(), c.cap);
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(bytes(out.begin(), out.begin() + static_cast<ptrdiff_t>(c.output.size())), c.output);
  // Bytes past the result and within the capacity may serve as scratch; none past it may change.
  for (size_t i = static_cast<size_t>(c.cap); i < out.size(); ++i)
    ASSERT_EQ(out[i], sentinel) << "byte " << i << " past the capacity";
}

INSTANTIATE_TEST_SUITE_P(table, decoder_cases, testing::ValuesIn(decoder_fixtures()),
                         [](const auto& info) { return test_case_name(info.param.name); });

TEST(decoder, negative_length_is_an_empty_stream) {
  uint8_t out[4] = {7, 7, 7, 7};
  const uint8_t stream[1] = {0};
  EXPECT_EQ(da_dazu_decompress(stream, -4, out, 4), 0);
  EXPECT_EQ(out[0], 7);
}

}  // namespace
