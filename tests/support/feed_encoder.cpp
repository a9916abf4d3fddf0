/*
 * Drives the encoder until it is done or fails, moving on by what each call reports.
 */
#include "tests/support/feed_encoder.h"

#include "dozu/dozu.h"

int32_t feed_encoder(const uint8_t* in, int32_t in_len, int32_t piece_bytes, void* state,
                     uint8_t* out) {
  int32_t at = 0;
  int32_t made_so_far = 0;
  int32_t status = DOZU_ENCODER_NEEDS_INPUT;
  while (status == DOZU_ENCODER_NEEDS_INPUT || status == DOZU_ENCODER_NEEDS_ROOM) {
    // Input left unused is offered again, as at advances by used, not by piece.
    const int32_t piece = in_len - at < piece_bytes ? in_len - at : piece_bytes;
    int32_t used = 0;
    int32_t made = 0;
    status = dozu_encoder_feed(state, in + at, piece, &used, at + piece == in_len,
                               out + made_so_far, piece_bytes, &made);
    at += used;
    made_so_far += made;
    int64_t offset = 0;
    uint8_t value = 0;
    // The offset counts from the stream's start, not from this call's room.
    if (dozu_encoder_late_byte(state, &offset, &value)) out[offset] = value;
  }
  return status == DOZU_ENCODER_DONE ? made_so_far : -1;
}
