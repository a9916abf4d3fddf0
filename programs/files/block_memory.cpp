#include "programs/files/block_memory.h"

#include <cerrno>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

#if defined(__linux__) && defined(MADV_HUGEPAGE)
// Blocks of this size and more are laid on huge pages where the system offers them: faulting in
// fresh pages is a large part of a run, and one fault then maps 2 MiB instead of 4 KiB.
constexpr uint64_t huge_page = uint64_t{2} << 20;
#endif

}  // namespace

uint8_t* allocate_block(uint64_t size) {
  // No address space holds half of itself in one block; refusing that early also keeps the
  // rounding below from wrapping.
  if (size > SIZE_MAX / 2) {
    errno = ENOMEM;
    return nullptr;
  }
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (size >= huge_page) {
    const uint64_t rounded = (size + huge_page - 1) / huge_page * huge_page;
    void* block = std::aligned_alloc(huge_page, static_cast<size_t>(rounded));
    if (block != nullptr) {
      // Only advice: where it is refused the block works the same on small pages.
      const int saved = errno;
      madvise(block, static_cast<size_t>(rounded), MADV_HUGEPAGE);
      errno = saved;
      return static_cast<uint8_t*>(block);
    }
    // The rounding and the alignment ask for more than the block itself, which may still fit
    // where they do not (a 32-bit address space, a tight limit).
  }
#endif
  return static_cast<uint8_t*>(std::malloc(size > 0 ? static_cast<size_t>(size) : 1));
}
