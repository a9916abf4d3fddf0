// Round-trips a buffer through the installed codec as whole containers, and checks the failure
// results that a caller has to handle. Exits 0 when every check holds.
#include <dozu/dozu.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// Failed checks are counted rather than ending the run, so one run reports them all and main turns
// the total into its exit status.
int failures = 0;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "round_trip: %s\n", what);
    ++failures;
  }
}

// Text with repeats near and far, and a run, so that both match forms occur.
std::vector<uint8_t> sample_input() {
  std::vector<uint8_t> in;
  // The 11 letters repeat, but i / 700 raises each by 0 to 4: from i = 700 on, every letter is one
  // higher than before.
  for (int i = 0; i < 3000; ++i)
    in.push_back(static_cast<uint8_t>("dozu codec "[i % 11] + i / 700));
  in.insert(in.end(), 5000, 0x5A);
  return in;
}

std::vector<uint8_t> pack(const std::vector<uint8_t>& in) {
  const auto n = static_cast<int32_t>(in.size());
  std::vector<uint8_t> container(DOZU_HEADER_SIZE + static_cast<size_t>(dozu_compress_bound(n)));
  const int32_t m = da_dazu_compress(in.data(), container.data() + DOZU_HEADER_SIZE, n);
  if (m < 1) return {};
  // The header holds m, so it can be written only after encoding, into the space left free in
  // front of the stream.
  const dozu_header header = dozu_header_make(static_cast<uint32_t>(n), static_cast<uint32_t>(m));
  dozu_header_store(&header, container.data());
  container.resize(DOZU_HEADER_SIZE + static_cast<size_t>(m));
  return container;
}

std::vector<uint8_t> unpack(const std::vector<uint8_t>& container) {
  if (container.size() < DOZU_HEADER_SIZE) return {};
  const dozu_header header = dozu_header_load(container.data());
  std::vector<uint8_t> out(header.unpacked_size);
  const int32_t got = da_dazu_decompress(container.data() + DOZU_HEADER_SIZE,
                                         static_cast<int32_t>(container.size()) - DOZU_HEADER_SIZE,
                                         out.data(), static_cast<int32_t>(out.size()));
  // A short result cuts the vector and -1 empties it, so main's comparison fails instead of
  // meeting a zero-filled tail.
  out.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return out;
}

}  // namespace

int main() {
  const std::vector<uint8_t> in = sample_input();
  const std::vector<uint8_t> container = pack(in);
  // The input has 8000 bytes, so the container must stay below 4000; the lower bound catches the
  // empty vector of a failed pack.
  check(container.size() > DOZU_HEADER_SIZE && container.size() < in.size() / 2,
        "the sample does not compress");
  const uint8_t magic[] = {0x4A, 0x44, 0x4C, 0x5A};
  check(container.size() > 4 && std::equal(magic, magic + 4, container.begin()),
        "the container does not start with the magic");
  check(unpack(container) == in, "the container does not give back the input");

  uint8_t none[1] = {0};
  check(da_dazu_compress(none, none, 0) == 0, "an empty input does not give 0");
  // Both flag bytes have bit 0 set, so the first token is a near match while no byte has been
  // written that it could copy.
  const uint8_t match_first[] = {0x01, 0x01, 0x00, 0x00};
  uint8_t out[16];
  check(da_dazu_decompress(match_first, 4, out, 16) == -1, "a match before the output is not -1");
  return failures == 0 ? 0 : 1;
}
