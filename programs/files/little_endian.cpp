#include "programs/files/little_endian.h"

void write_little_endian(uint32_t value, uint8_t* destination, int32_t count) {
  // Widened so that shifting past the fourth byte is defined and yields 0.
  uint64_t rest = value;
  for (int32_t i = 0; i < count; ++i) {
    destination[i] = static_cast<uint8_t>(rest);
    rest >>= 8;
  }
}
