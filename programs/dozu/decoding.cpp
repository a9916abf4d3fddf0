#include "programs/dozu/decoding.h"

#include <cstdlib>

#include "programs/files/block_memory.h"

uint8_t* decode_layout(const uint8_t* in, const container_layout& layout, bool exact,
                       cli_result* result) {
  result->packed = layout.file_length;
  result->unpacked = layout.unpacked;
  // A header without the magic is not worth its claimed size in memory when the file must be
  // a container; lzunpack reads such a file all the same, and so does -d.
  if (layout.spans.empty() || (exact && !layout.first_is_marked)) {
    result->reason = layout_flaw(layout);
    return nullptr;
  }
  // The decoder counts in 32 signed bits.
  if (layout.unpacked > INT32_MAX) {
    result->reason = "holds 2 GiB or more: too large to unpack";
    return nullptr;
  }
  uint8_t* out = allocate_block(static_cast<uint64_t>(layout.unpacked));
  if (out == nullptr) {
    result->reason = "not enough memory";
    return nullptr;
  }
  result->reason = decode_containers(in, layout, out);
  if (result->reason.empty() && exact) result->reason = layout_flaw(layout);
  if (result->reason.empty()) return out;
  std::free(out);
  return nullptr;
}
