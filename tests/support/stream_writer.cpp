#include "tests/support/stream_writer.h"

#include "dozu/common/match_form.h"

namespace {

// The placement rule of dozu.h: before each token, a new token-flag byte when the last one is
// used up, then a new form-flag byte when the last one is.
void begin_token(stream_writer* w, bool is_match) {
  if (w->tokens_in_group == DOZU_TOKENS_PER_FLAG_BYTE) {
    w->token_flags_at = w->stream.size();
    w->stream.push_back(0);
    w->tokens_in_group = 0;
  }
  if (w->matches_in_group == DOZU_MATCHES_PER_FLAG_BYTE) {
    w->form_flags_at = w->stream.size();
    w->stream.push_back(0);
    w->matches_in_group = 0;
  }
  if (is_match) w->stream[w->token_flags_at] |= static_cast<uint8_t>(1u << w->tokens_in_group);
  ++w->tokens_in_group;
}

}  // namespace

void write_literal(stream_writer* w, uint8_t literal) {
  begin_token(w, false);
  w->stream.push_back(literal);
  ++w->decoded;
}

void write_match_bytes(stream_writer* w, bool is_near, uint8_t first, uint8_t second) {
  begin_token(w, true);
  if (is_near) w->stream[w->form_flags_at] |= static_cast<uint8_t>(1u << w->matches_in_group);
  ++w->matches_in_group;
  w->stream.push_back(first);
  w->stream.push_back(second);
  w->decoded += dozu::match_fields_of(first, second, is_near).length;
}

void write_near_match(stream_writer* w, int distance, int length) {
  uint8_t match[2];
  dozu::put_near_match(match, distance, length);
  write_match_bytes(w, true, match[0], match[1]);
}

void write_far_match(stream_writer* w, int distance, int length) {
  uint8_t match[2];
  dozu::put_far_match(match, distance, length);
  write_match_bytes(w, false, match[0], match[1]);
}
