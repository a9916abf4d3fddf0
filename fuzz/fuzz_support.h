// What the fuzz targets share besides the tests' guarded blocks: a check that aborts, so that
// libFuzzer and the replay program both report it, and a walk over a token stream's layout.
#ifndef FUZZ_FUZZ_SUPPORT_H
#define FUZZ_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>

#include "tests/support/guarded_block.h"

// Prints what failed and aborts when the condition does not hold.
void fuzz_check(bool condition, const char* what);

// Reads a token stream the way a decoder does, with no output limit. The byte count it decodes
// to, or -1 when the stream is not as the encoder lays it out: it ends in a flag byte or inside
// a match, a match reaches before the output, a near match is longer than the encoder's
// longest, or flag bits beyond the last token or match are set.
int64_t encoder_stream_output_length(const uint8_t* stream, int32_t length);

// Input sizes handed to the codec from libFuzzer's size_t.
int32_t fuzz_size(size_t size);

#endif
