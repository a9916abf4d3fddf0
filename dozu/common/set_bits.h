// Bits set in a byte, without the population count instruction: the base x86-64 instruction set
// has none, and the compiler's fallback is a runtime library call (which also makes the programs
// load that library).
#ifndef DOZU_COMMON_SET_BITS_H
#define DOZU_COMMON_SET_BITS_H

#include <array>
#include <bit>
#include <cstdint>

namespace dozu {

// Built at compile time, so no population count is ever emitted for it.
inline constexpr std::array<uint8_t, 256> set_bits_in_byte = [] {
  std::array<uint8_t, 256> table{};
  for (int v = 0; v < 256; ++v)
    table[v] = static_cast<uint8_t>(std::popcount(static_cast<unsigned>(v)));
  return table;
}();

}  // namespace dozu

#endif
