// Converts the container header between its numbers and its 16 little-endian bytes.
#include "dozu/dozu.h"

namespace {

// Shifting the value, not copying its memory, gives the same bytes on any host: 0x01020304 is
// stored as 04 03 02 01.
void store_u32(uint32_t value, uint8_t* out) {
  for (int i = 0; i < DOZU_FIELD_SIZE; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t load_u32(const uint8_t* in) {
  uint32_t value = 0;
  // Starts at the highest byte, so each shift makes room for the next lower one: 04 03 02 01 grows
  // from 0x01 through 0x0102 to 0x01020304.
  for (int i = DOZU_FIELD_SIZE - 1; i >= 0; --i) value = (value << 8) | in[i];
  return value;
}

}  // namespace

extern "C" dozu_header dozu_header_make(uint32_t unpacked_size, uint32_t packed_size) {
  return dozu_header{{DOZU_MAGIC_0, DOZU_MAGIC_1, DOZU_MAGIC_2, DOZU_MAGIC_3},
                     DOZU_FIXED_WORD,
                     unpacked_size,
                     packed_size};
}

extern "C" void dozu_header_store(const dozu_header* header, uint8_t* out16) {
  for (int i = 0; i < DOZU_FIELD_SIZE; ++i) out16[DOZU_MAGIC_OFFSET + i] = header->magic[i];
  store_u32(header->fixed_word, out16 + DOZU_FIXED_WORD_OFFSET);
  store_u32(header->unpacked_size, out16 + DOZU_UNPACKED_SIZE_OFFSET);
  store_u32(header->packed_size, out16 + DOZU_PACKED_SIZE_OFFSET);
}

// Accepts any 16 bytes: the magic and fixed word come back as read, so a caller must compare them
// itself before relying on the sizes.
extern "C" dozu_header dozu_header_load(const uint8_t* in16) {
  dozu_header header;
  for (int i = 0; i < DOZU_FIELD_SIZE; ++i) header.magic[i] = in16[DOZU_MAGIC_OFFSET + i];
  header.fixed_word = load_u32(in16 + DOZU_FIXED_WORD_OFFSET);
  header.unpacked_size = load_u32(in16 + DOZU_UNPACKED_SIZE_OFFSET);
  header.packed_size = load_u32(in16 + DOZU_PACKED_SIZE_OFFSET);
  return header;
}
