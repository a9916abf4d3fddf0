// What every call that takes the caller's memory asks of it: a state or workspace laid out in
// parts at multiples of the caller's alignment, and refused when it is null, misaligned or short.
#ifndef DOZU_COMMON_WORKSPACE_H
#define DOZU_COMMON_WORKSPACE_H

#include <cstddef>
#include <cstdint>

#include "dozu/dozu.h"

namespace dozu {

constexpr size_t aligned(size_t n) {
  return (n + DOZU_WORKSPACE_ALIGNMENT - 1) / DOZU_WORKSPACE_ALIGNMENT * DOZU_WORKSPACE_ALIGNMENT;
}

// Whether memory at `at` of `size` bytes serves where `needed` bytes are asked for.
inline bool usable_memory(const void* at, int64_t size, int64_t needed) {
  return at != nullptr && reinterpret_cast<uintptr_t>(at) % DOZU_WORKSPACE_ALIGNMENT == 0 &&
         size >= needed;
}

}  // namespace dozu

#endif
