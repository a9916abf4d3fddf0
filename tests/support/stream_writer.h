// Lays out token streams token by token, with the flag bytes placed as a reader expects them,
// for tests and benchmarks that need streams the encoder would never write.
#ifndef TESTS_SUPPORT_STREAM_WRITER_H
#define TESTS_SUPPORT_STREAM_WRITER_H

#include <cstddef>
#include <cstdint>
#include <vector>

struct stream_writer {
  std::vector<uint8_t> stream;
  size_t token_flags_at = 0;
  size_t form_flags_at = 0;
  int tokens_in_group = 8;   // 8: the next token opens a new token-flag byte
  int matches_in_group = 8;  // 8: the next token is preceded by a new form-flag byte
  int64_t decoded = 0;       // the output length the stream decodes to
};

void write_literal(stream_writer* w, uint8_t literal);
// The two match bytes as they stand; is_near sets the match's form bit.
void write_match_bytes(stream_writer* w, bool is_near, uint8_t first, uint8_t second);
// distance 1 to 16, length 3 to 4098.
void write_near_match(stream_writer* w, int distance, int length);
// distance 17 to 2064, length 3 to 34.
void write_far_match(stream_writer* w, int distance, int length);

#endif
