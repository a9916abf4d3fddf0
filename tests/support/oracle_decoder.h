// A second decoder, one byte at a time exactly as the format reads, that the product must equal.
#ifndef TESTS_SUPPORT_ORACLE_DECODER_H
#define TESTS_SUPPORT_ORACLE_DECODER_H

#include <cstdint>

// Same contract as da_dazu_decompress: the count written, -1 for a distance beyond the output,
// never a read at or past in + in_len nor a write past out + out_cap.
int32_t oracle_decompress(const uint8_t* in, int32_t in_len, uint8_t* out, int32_t out_cap);

#endif
