// Turns a token stream back into bytes, never reading or writing outside the caller's buffers.
//
// Two loops share one state. The fast loop of the processor's path (fast_paths.h) runs whole
// token groups while both positions are far enough from their ends that no single check per byte
// is needed, and copies in words and vectors with a little slack beyond each token. The careful
// loop here finishes the stream one token at a time with every bound tested, exactly as the
// format reads; both take each flag byte from where dozu.h says it stands.
#include <cstring>

#include "dozu/common/match_form.h"
#include "dozu/decoder/fast_paths.h"
#include "dozu/dozu.h"

namespace dozu {
namespace {

constexpr int32_t literal_group = DOZU_TOKENS_PER_FLAG_BYTE;

// A group of eight literals, its token-flag byte 0 (and a form-flag byte, if one is due, after
// it), copied whole where both buffers hold all of it: the end of data that does not compress,
// which the fast loop leaves here, would otherwise go a byte a step.
bool whole_literal_group(int32_t in_len, int32_t out_cap, decoder_state* s, const uint8_t* in,
                         uint8_t* out) {
  const int32_t flag_bytes = 1 + (s->form_flags == flag_word_empty);
  if (in_len - s->ip < flag_bytes + literal_group || out_cap - s->op < literal_group) return false;
  if (flag_bytes == 2) s->form_flags = in[s->ip + 1] | flag_word_marker;
  std::memcpy(out + s->op, in + s->ip + flag_bytes, literal_group);
  s->ip += flag_bytes + literal_group;
  s->op += literal_group;
  return true;
}

// The rest of the stream one token at a time, every read and write checked first.
int32_t decode_careful(const uint8_t* in, int32_t in_len, uint8_t* out, int32_t out_cap,
                       decoder_state s) {
  while (s.op < out_cap) {
    if (s.token_flags == flag_word_empty) {
      if (s.ip >= in_len) break;
      if (in[s.ip] == 0 && whole_literal_group(in_len, out_cap, &s, in, out)) continue;
      s.token_flags = in[s.ip++] | flag_word_marker;
    }
    if (s.form_flags == flag_word_empty) {
      if (s.ip >= in_len) break;
      s.form_flags = in[s.ip++] | flag_word_marker;
    }
    // A stream that ends before its next token ends decoding with what has been written.
    if (s.ip >= in_len) break;
    const bool is_match = s.token_flags & 1;
    s.token_flags >>= 1;
    if (!is_match) {
      out[s.op++] = in[s.ip++];
      continue;
    }
    if (in_len - s.ip < 2) break;
    const match_fields m = match_fields_of(in[s.ip], in[s.ip + 1], s.form_flags & 1);
    s.form_flags >>= 1;
    s.ip += 2;
    if (m.distance > s.op) return -1;
    const int32_t length = m.length < out_cap - s.op ? m.length : out_cap - s.op;
    // One byte at a time from the lowest, as the format defines a match.
    const uint8_t* from = out + s.op - m.distance;
    for (int32_t i = 0; i < length; ++i) out[s.op + i] = from[i];
    s.op += length;
  }
  return s.op;
}

}  // namespace

int32_t decompress_on_path(const decoder_path& path, const uint8_t* in, int32_t in_len,
                           uint8_t* out, int32_t out_cap) {
  if (in_len <= 0 || out_cap <= 0) return 0;
  decoder_state s{0, 0, flag_word_empty, flag_word_empty};
  if (!path.loop()(in, in_len, out, out_cap, &s)) return -1;
  return decode_careful(in, in_len, out, out_cap, s);
}

}  // namespace dozu

extern "C" int32_t da_dazu_decompress(const uint8_t* in, int32_t in_len, uint8_t* out,
                                      int32_t out_cap) {
  return dozu::decompress_on_path(dozu::best_decoder_path(), in, in_len, out, out_cap);
}
