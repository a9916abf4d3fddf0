/*
 * Checks a token stream's layout by walking its flag bits and adding up output lengths without
 * writing any output; a bad layout comes back as -1, and only a failed check aborts.
 */
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>

#include "dozu/common/match_form.h"
#include "dozu/dozu.h"

namespace {

using dozu::flag_word_empty;
using dozu::flag_word_marker;

// True when at most one bit is set: used flags are shifted out, so any set flag left above them
// adds a second bit to the marker.
bool only_marker_left(uint32_t flag_word) {
  return (flag_word & (flag_word - 1)) == 0;
}

}  // namespace

void fuzz_check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

int64_t encoder_stream_output_length(const uint8_t* stream, int32_t length) {
  int32_t ip = 0;
  int64_t produced = 0;
  uint32_t token_flags = flag_word_empty;
  uint32_t form_flags = flag_word_empty;
  while (ip < length) {
    if (token_flags == flag_word_empty) token_flags = stream[ip++] | flag_word_marker;
    // Refilled before the token's kind is known, so even a stream of one literal starts with two
    // flag bytes.
    if (form_flags == flag_word_empty) {
      if (ip >= length) return -1;
      form_flags = stream[ip++] | flag_word_marker;
    }
    if (ip >= length) return -1;
    const bool is_match = token_flags & 1;
    token_flags >>= 1;
    if (!is_match) {
      ++ip;
      ++produced;
      continue;
    }
    if (length - ip < 2) return -1;
    const uint8_t first = stream[ip];
    const uint8_t second = stream[ip + 1];
    ip += 2;
    const bool is_near = form_flags & 1;
    form_flags >>= 1;
    const dozu::match_fields m = dozu::match_fields_of(first, second, is_near);
    // Tested before the length is added: with 4 bytes produced, distance 4 reaches the first byte
    // and 5 fails.
    if (m.distance > produced || m.length > DOZU_ENCODER_MAX_MATCH) return -1;
    produced += m.length;
  }
  if (!only_marker_left(token_flags) || !only_marker_left(form_flags)) return -1;
  return produced;
}

// Clamps, since a larger size would not fit the cast.
int32_t fuzz_size(size_t size) {
  return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}
