/*
 * Maps whole pages for the data plus one more that is made inaccessible, and places the data
 * against that page, at its near or far side. The block carries the mapping's own start and size
 * because data seldom equals the start, and freeing needs both.
 */
#include "tests/support/guarded_block.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

size_t page_size() {
  static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

void check(bool condition, const char* what) {
  if (condition) return;
  std::perror(what);
  std::abort();
}

// A block of size bytes flush against an inaccessible page, after it or before it.
guarded_block map_guarded(int32_t size, bool guard_after) {
  const size_t page = page_size();
  // Rounded up: with 4096-byte pages, 5000 bytes take 2 pages and the mapping 3. Size 0 still maps
  // the guard page.
  const size_t data_pages = (static_cast<size_t>(size) + page - 1) / page;
  const size_t mapping_size = (data_pages + 1) * page;
  void* mapping =
      mmap(nullptr, mapping_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  check(mapping != MAP_FAILED, "mmap of a guarded block");
  uint8_t* const start = static_cast<uint8_t*>(mapping);
  uint8_t* const guard = guard_after ? start + data_pages * page : start;
  check(mprotect(guard, page, PROT_NONE) == 0, "mprotect of the guard page");
  // With the guard after, 5000 bytes start 3192 into the mapping, so data need not be aligned.
  return {guard_after ? guard - size : start + page, size, mapping, mapping_size};
}

guarded_block copy_into(guarded_block block, const uint8_t* data) {
  // With size 0 data may be null, which memcpy does not allow even for no bytes.
  if (block.size > 0) std::memcpy(block.data, data, static_cast<size_t>(block.size));
  return block;
}

}  // namespace

guarded_block guarded_alloc(int32_t size) {
  return map_guarded(size, true);
}

guarded_block guarded_alloc_guard_before(int32_t size) {
  return map_guarded(size, false);
}

guarded_block guarded_copy(const uint8_t* data, int32_t size) {
  return copy_into(guarded_alloc(size), data);
}

guarded_block guarded_copy_guard_before(const uint8_t* data, int32_t size) {
  return copy_into(guarded_alloc_guard_before(size), data);
}

void guarded_free(guarded_block block) {
  munmap(block.mapping, block.mapping_size);
}
