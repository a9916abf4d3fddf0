// Farthest candidate first, byte-by-byte compares, one token at a time, and each token laid out
// by the stream writer: a flag byte goes in just before the first token that needs it, which is
// where a reader looks for it, so no slot is ever reserved ahead.
#include "tests/support/oracle_encoder.h"

#include <cstddef>

#include "tests/support/stream_writer.h"

namespace {

struct choice {
  int length;
  int distance;
};

choice choose_token(const std::vector<uint8_t>& in, int i) {
  const int n = static_cast<int>(in.size());
  if (i == 0) return {0, 0};
  const int limit = n - i < 2050 ? n - i : 2050;
  choice best{0, 0};
  const int first = i - 2064 > 0 ? i - 2064 : 0;
  for (int k = first; k <= i - 1; ++k) {
    const int d = i - k;
    int length = 0;
    while (length < limit && in[k + length] == in[i + length]) ++length;
    if (length > 34 && d > 16) length = 34;
    if (length >= best.length) best = {length, d};
  }
  return best;
}

}  // namespace

std::vector<uint8_t> oracle_compress(const std::vector<uint8_t>& in) {
  stream_writer w;
  const int n = static_cast<int>(in.size());
  int i = 0;
  while (i < n) {
    const choice c = choose_token(in, i);
    if (c.length < 3) {
      write_literal(&w, in[static_cast<std::size_t>(i)]);
      i += 1;
    } else {
      if (c.distance <= 16) {
        write_near_match(&w, c.distance, c.length);
      } else {
        write_far_match(&w, c.distance, c.length);
      }
      i += c.length;
    }
  }
  return w.stream;
}
