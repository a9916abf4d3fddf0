// A check without GoogleTest, so that it cross-builds for other hosts (big-endian, 32-bit) and
// runs under an emulator: the decoder equals the byte-at-a-time oracle on random streams.
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "dozu/dozu.h"
#include "tests/oracle_decoder.h"
#include "tests/stream_writer.h"

namespace {

int random_below(std::mt19937* rng, int64_t n) {
  return static_cast<int>((*rng)() % static_cast<uint32_t>(n));
}

// Valid tokens of every kind; near lengths reach the format's 4098.
std::vector<uint8_t> random_stream(std::mt19937* rng, int tokens) {
  stream_writer w;
  for (int t = 0; t < tokens; ++t) {
    const int kind = random_below(rng, 8);
    if (w.decoded == 0 || kind < 3) {
      write_literal(&w, static_cast<uint8_t>((*rng)()));
    } else if (kind < 5 || w.decoded < DOZU_FAR_MIN_DISTANCE) {
      const int64_t most = w.decoded < 16 ? w.decoded : 16;
      const int length =
          random_below(rng, 16) == 0 ? 3 + random_below(rng, 4096) : 3 + random_below(rng, 40);
      write_near_match(&w, 1 + random_below(rng, most), length);
    } else {
      const int64_t far_most = DOZU_FAR_MAX_DISTANCE;
      const int64_t most = w.decoded < far_most ? w.decoded : far_most;
      write_far_match(&w, 17 + random_below(rng, most - 16), 3 + random_below(rng, 32));
    }
  }
  return w.stream;
}

bool same_as_oracle(const std::vector<uint8_t>& stream, int32_t cap) {
  std::vector<uint8_t> got(static_cast<size_t>(cap) + 1);
  std::vector<uint8_t> want(static_cast<size_t>(cap) + 1);
  const auto n = static_cast<int32_t>(stream.size());
  const int32_t r = da_dazu_decompress(stream.data(), n, got.data(), cap);
  const int32_t expected = oracle_decompress(stream.data(), n, want.data(), cap);
  return r == expected && (r <= 0 || std::memcmp(got.data(), want.data(), r) == 0);
}

}  // namespace

int main() {
  const uint8_t worked[] = {0x08, 0x01, 0x61, 0x62, 0x63, 0x02, 0x03};
  const uint8_t expected[] = {0x61, 0x62, 0x63, 0x61, 0x62, 0x63, 0x61, 0x62, 0x63};
  uint8_t out[9];
  if (da_dazu_decompress(worked, 7, out, 9) != 9 || std::memcmp(out, expected, 9) != 0) {
    std::puts("the worked example decodes wrongly");
    return 1;
  }
  std::mt19937 rng(5);
  for (int i = 0; i < 3000; ++i) {
    std::vector<uint8_t> stream = random_stream(&rng, 1 + random_below(&rng, 800));
    if (i % 3 == 1) {
      // Malformed: a byte flipped, the stream cut short.
      stream[static_cast<size_t>(random_below(&rng, static_cast<int64_t>(stream.size())))] ^=
          static_cast<uint8_t>(1 + random_below(&rng, 255));
      stream.resize(
          static_cast<size_t>(random_below(&rng, static_cast<int64_t>(stream.size()) + 1)));
    } else if (i % 3 == 2) {
      for (uint8_t& b : stream) b = static_cast<uint8_t>(rng());
    }
    const int32_t cap = random_below(&rng, 60000);
    if (!same_as_oracle(stream, cap)) {
      std::printf("stream %d with capacity %d differs from the oracle\n", i, cap);
      return 1;
    }
  }
  std::printf("decoder equals the oracle on 3000 streams (%zu-byte pointers)\n", sizeof(void*));
  return 0;
}
