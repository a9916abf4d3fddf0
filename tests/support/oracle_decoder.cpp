// The straightforward loop: one flag bit, one token and one copied byte at a time.
#include "tests/support/oracle_decoder.h"

#include "dozu/common/match_form.h"
#include "dozu/dozu.h"

namespace {

using dozu::flag_word_empty;
using dozu::flag_word_marker;

}  // namespace

int32_t oracle_decompress(const uint8_t* in, int32_t in_len, uint8_t* out, int32_t out_cap) {
  if (in_len <= 0 || out_cap <= 0) return 0;
  int32_t ip = 0;
  int32_t op = 0;
  uint32_t token_flags = flag_word_empty;
  uint32_t form_flags = flag_word_empty;
  while (op < out_cap) {
    if (token_flags == flag_word_empty) {
      if (ip >= in_len) break;
      token_flags = in[ip++] | flag_word_marker;
    }
    if (form_flags == flag_word_empty) {
      if (ip >= in_len) break;
      form_flags = in[ip++] | flag_word_marker;
    }
    // A stream that ends before its next token ends decoding with what has been written.
    if (ip >= in_len) break;
    const bool is_match = token_flags & 1;
    token_flags >>= 1;
    if (!is_match) {
      out[op++] = in[ip++];
      continue;
    }
    if (in_len - ip < 2) break;
    const bool is_near = form_flags & 1;
    form_flags >>= 1;
    const dozu::match_fields m = dozu::match_fields_of(in[ip], in[ip + 1], is_near);
    ip += 2;
    if (m.distance > op) return -1;
    const int32_t length = m.length < out_cap - op ? m.length : out_cap - op;
    // Byte by byte from the lowest: overlapping copies (distance below length) repeat the pattern.
    const uint8_t* from = out + op - m.distance;
    for (int32_t i = 0; i < length; ++i) out[op + i] = from[i];
    op += length;
  }
  return op;
}
