#include "fuzz/fuzz_support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dozu/dozu.h"
#include "dozu/match_form.h"

namespace {

size_t page_size() {
  static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

using dozu::flag_word_empty;
using dozu::flag_word_marker;

bool only_marker_left(uint32_t flag_word) {
  return (flag_word & (flag_word - 1)) == 0;
}

}  // namespace

namespace {

// A block of size bytes flush against an inaccessible page, after it or before it.
guarded_block map_guarded(int32_t size, bool guard_after) {
  const size_t page = page_size();
  const size_t data_pages = (static_cast<size_t>(size) + page - 1) / page;
  const size_t mapping_size = (data_pages + 1) * page;
  void* mapping =
      mmap(nullptr, mapping_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  fuzz_check(mapping != MAP_FAILED, "mmap of a guarded block");
  uint8_t* const start = static_cast<uint8_t*>(mapping);
  uint8_t* const guard = guard_after ? start + data_pages * page : start;
  fuzz_check(mprotect(guard, page, PROT_NONE) == 0, "mprotect of the guard page");
  return {guard_after ? guard - size : start + page, size, mapping, mapping_size};
}

}  // namespace

guarded_block guarded_alloc(int32_t size) {
  return map_guarded(size, true);
}

guarded_block guarded_alloc_guard_before(int32_t size) {
  return map_guarded(size, false);
}

guarded_block guarded_copy(const uint8_t* data, int32_t size) {
  guarded_block block = guarded_alloc(size);
  if (size > 0) std::memcpy(block.data, data, static_cast<size_t>(size));
  return block;
}

void guarded_free(guarded_block block) {
  munmap(block.mapping, block.mapping_size);
}

void fuzz_check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

int64_t encoder_stream_output_length(const uint8_t* stream, int32_t length) {
  int32_t ip = 0;
  int64_t produced = 0;
  uint32_t token_flags = flag_word_empty;
  uint32_t form_flags = flag_word_empty;
  while (ip < length) {
    if (token_flags == flag_word_empty) token_flags = stream[ip++] | flag_word_marker;
    if (form_flags == flag_word_empty) {
      if (ip >= length) return -1;
      form_flags = stream[ip++] | flag_word_marker;
    }
    if (ip >= length) return -1;
    const bool is_match = token_flags & 1;
    token_flags >>= 1;
    if (!is_match) {
      ++ip;
      ++produced;
      continue;
    }
    if (length - ip < 2) return -1;
    const uint8_t first = stream[ip];
    const uint8_t second = stream[ip + 1];
    ip += 2;
    const bool is_near = form_flags & 1;
    form_flags >>= 1;
    const dozu::match_fields m = dozu::match_fields_of(first, second, is_near);
    if (m.distance > produced || m.length > DOZU_ENCODER_MAX_MATCH) return -1;
    produced += m.length;
  }
  if (!only_marker_left(token_flags) || !only_marker_left(form_flags)) return -1;
  return produced;
}

int32_t fuzz_size(size_t size) {
  return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}
