// The portable searches: eight lanes in each 64-bit word, on any host of either byte order.
#include "dozu/encoder/paths/generic.h"
#include "dozu/encoder/scan.h"
#include "dozu/encoder/search.h"

namespace dozu::portable {
namespace {

constexpr uint64_t low_bits = 0x0101010101010101u;
constexpr uint64_t seven_bits = 0x7F7F7F7F7F7F7F7Fu;
constexpr uint64_t high_bits = 0x8080808080808080u;

// A lane is set when the high bit of its byte is clear; the other seven bits mean nothing. So an
// equal costs four operations, both is an OR and either an AND.
struct ops : generic::ops_defaults {
  using vec = uint64_t;
  static constexpr int lanes = 8;
  DOZU_ALWAYS_INLINE static vec broadcast(uint8_t b) { return b * low_bits; }
  DOZU_ALWAYS_INLINE static vec load(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
  }
  DOZU_ALWAYS_INLINE static vec equal(vec a, vec b) { return agree(differ(a, b)); }
  // Differences joined by both (an OR) and turned into lanes once: a lane of a difference is set
  // where its byte is zero.
  DOZU_ALWAYS_INLINE static vec differ(vec a, vec b) { return a ^ b; }
  // The high bit of a byte of (d & 7F) + 7F is set when its low seven bits are not all zero, and
  // the sum never carries into the next byte.
  DOZU_ALWAYS_INLINE static vec agree(vec d) { return ((d & seven_bits) + seven_bits) | d; }
  DOZU_ALWAYS_INLINE static vec both(vec x, vec y) { return x | y; }
  DOZU_ALWAYS_INLINE static vec either(vec x, vec y) { return x & y; }
  DOZU_ALWAYS_INLINE static bool any(vec x) { return (x | seven_bits) != ~uint64_t{0}; }
  // One bit a byte, gathered into the top byte by a multiply whose partial products never
  // overlap. The first byte in memory is the lowest one on a little-endian host and the highest
  // on a big-endian one; a host of another byte order takes the bytes one by one.
  DOZU_ALWAYS_INLINE static uint32_t mask(vec x) {
    const uint64_t set = (~x & high_bits) >> 7;
    if constexpr (std::endian::native == std::endian::little) {
      return static_cast<uint32_t>((set * 0x0102040810204080u) >> 56);
    } else if constexpr (std::endian::native == std::endian::big) {
      return static_cast<uint32_t>((set * 0x8040201008040201u) >> 56);
    } else {
      uint8_t b[8];
      std::memcpy(b, &set, 8);
      uint32_t m = 0;
      for (int j = 0; j < 8; ++j) m |= static_cast<uint32_t>(b[j]) << j;
      return m;
    }
  }
};

}  // namespace

const search_table* searches() {
  return &generic::table<ops>;
}

}  // namespace dozu::portable
