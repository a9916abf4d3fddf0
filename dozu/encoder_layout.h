// The encoder with a chosen ceiling on the stream length, so that the refusal of streams longer
// than a 32-bit count can be exercised on small inputs.
#ifndef DOZU_ENCODER_LAYOUT_H
#define DOZU_ENCODER_LAYOUT_H

#include <cstdint>

// As da_dazu_compress, but returns -1 (having written at most max_out bytes) when the stream
// would be longer than max_out bytes.
int32_t dozu_compress_limited(const uint8_t* in, uint8_t* out, int32_t in_len, int64_t max_out);

#endif
