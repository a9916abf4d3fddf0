// A check without GoogleTest, so that it cross-builds for other hosts (big-endian, 32-bit) and
// runs under an emulator: the decoder gives what each fixture stream must give, and equals the
// byte-at-a-time oracle on random streams.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "dozu/dozu.h"
#include "tests/fixtures.h"
#include "tests/generators.h"
#include "tests/oracle_decoder.h"

namespace {

bool gives_the_fixture(const decoder_fixture& f) {
  bytes out(static_cast<size_t>(f.cap) + 1);
  const int32_t r =
      da_dazu_decompress(f.stream.data(), static_cast<int32_t>(f.stream.size()), out.data(), f.cap);
  return r == f.result && std::equal(f.output.begin(), f.output.end(), out.begin());
}

bool same_as_oracle(const bytes& stream, int32_t cap) {
  bytes got(static_cast<size_t>(cap) + 1);
  bytes want(static_cast<size_t>(cap) + 1);
  const auto n = static_cast<int32_t>(stream.size());
  const int32_t r = da_dazu_decompress(stream.data(), n, got.data(), cap);
  const int32_t expected = oracle_decompress(stream.data(), n, want.data(), cap);
  return r == expected && (r <= 0 || std::memcmp(got.data(), want.data(), r) == 0);
}

}  // namespace

int main() {
  for (const decoder_fixture& f : decoder_fixtures()) {
    if (!gives_the_fixture(f)) {
      std::printf("the fixture stream \"%s\" decodes wrongly\n", f.name.c_str());
      return 1;
    }
  }
  std::mt19937 rng(5);
  for (int i = 0; i < 3000; ++i) {
    bytes stream = random_valid_stream(&rng, 1 + static_cast<int>(rng() % 800)).stream;
    if (i % 3 == 1) {
      // Malformed: a byte flipped, the stream cut short.
      stream[rng() % stream.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
      stream.resize(rng() % (stream.size() + 1));
    } else if (i % 3 == 2) {
      for (uint8_t& b : stream) b = static_cast<uint8_t>(rng());
    }
    const auto cap = static_cast<int32_t>(rng() % 60000);
    if (!same_as_oracle(stream, cap)) {
      std::printf("stream %d with capacity %d differs from the oracle\n", i, cap);
      return 1;
    }
  }
  std::printf(
      "decoder gives the %zu fixture streams and equals the oracle on 3000 streams "
      "(%zu-byte pointers)\n",
      decoder_fixtures().size(), sizeof(void*));
  return 0;
}
