/*
 * Sizes the block for a packed container and writes its header once both lengths are known.
 */
#include "programs/files/container_block.h"

#include "dozu/dozu.h"

uint64_t container_capacity(int32_t n) {
  // Widened before doubling: for n = 2^30, twice n would overflow 32 signed bits.
  const uint64_t doubled = 2 * static_cast<uint64_t>(n) + DOZU_HEADER_SIZE;
  const uint64_t needed = static_cast<uint64_t>(dozu_compress_bound(n)) + DOZU_HEADER_SIZE;
  return doubled > needed ? doubled : needed;
}

void fill_header(uint8_t* out, int32_t unpacked_size, int32_t packed_size) {
  const dozu_header header =
      dozu_header_make(static_cast<uint32_t>(unpacked_size), static_cast<uint32_t>(packed_size));
  dozu_header_store(&header, out);
}
