// The encoder in pieces as a writer of a file calls it: the input in pieces of one size, the
// stream written on in rooms of as many bytes, each late byte put in its place.
#ifndef TESTS_SUPPORT_FEED_ENCODER_H
#define TESTS_SUPPORT_FEED_ENCODER_H

#include <cstdint>

// The stream's length, or -1. state is DOZU_ENCODER_STATE_SIZE bytes, set up by the caller's
// dozu_encoder_init or an internal start on a path; out has room for dozu_compress_bound(in_len)
// bytes and one piece more, as the last call may be given a whole room.
int32_t feed_encoder(const uint8_t* in, int32_t in_len, int32_t piece_bytes, void* state,
                     uint8_t* out);

#endif
