// Buffers flush against a page that can be neither read nor written, so that a one-byte read or
// write past either end faults even without a sanitizer.
#ifndef TESTS_SUPPORT_GUARDED_BLOCK_H
#define TESTS_SUPPORT_GUARDED_BLOCK_H

#include <cstddef>
#include <cstdint>

struct guarded_block {
  uint8_t* data;  // size bytes
  int32_t size;
  void* mapping;
  size_t mapping_size;
};

// A block of size bytes (0 allowed) whose end touches the guard page: data + size is its first
// byte. Its contents are unspecified until written. Aborts when the mapping cannot be had.
guarded_block guarded_alloc(int32_t size);
// The same with the guard page just before the block's first byte, for reads and writes that
// reach back too far.
guarded_block guarded_alloc_guard_before(int32_t size);
// A copy of size bytes at data, flush against the guard page after it (or before it).
guarded_block guarded_copy(const uint8_t* data, int32_t size);
guarded_block guarded_copy_guard_before(const uint8_t* data, int32_t size);
void guarded_free(guarded_block block);

#endif
