// What the fuzz targets share: buffers that end at an inaccessible page, so that a one-byte
// over-read or over-write faults even without a sanitizer; a check that aborts, so that
// libFuzzer and the replay program both report it; and a walk over a token stream's layout.
#ifndef FUZZ_FUZZ_SUPPORT_H
#define FUZZ_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>

struct guarded_block {
  uint8_t* data;  // size bytes; data + size is the first byte of the guard page
  int32_t size;
  void* mapping;
  size_t mapping_size;
};

// A block of size bytes (0 allowed) whose end touches a page that can be neither read nor
// written. Its contents are unspecified until written.
guarded_block guarded_alloc(int32_t size);
// The same with the inaccessible page just before the block's first byte, for reads and writes
// that reach back too far.
guarded_block guarded_alloc_guard_before(int32_t size);
guarded_block guarded_copy(const uint8_t* data, int32_t size);
void guarded_free(guarded_block block);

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
