// The portable search: the whole window, nearest candidate first, eight candidates at a time in
// one 64-bit word, on any host of either byte order.
#include "dozu/match_search.h"

#include "dozu/match_scan.h"

namespace {

constexpr uint64_t low_bits = 0x0101010101010101u;
constexpr uint64_t seven_bits = 0x7F7F7F7F7F7F7F7Fu;
constexpr int32_t word_lanes = 8;

uint64_t load_word(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// The high bit of each byte of x that is zero, and no other bit: exact, unlike the shorter
// (x - 0x01..) & ~x form, whose borrows can mark a byte above a zero one.
uint64_t zero_bytes(uint64_t x) {
  return ~(((x & seven_bits) + seven_bits) | x | seven_bits);
}

// Which of the eight bytes loaded from memory holds the bit: the first byte in memory is the
// lowest one on a little-endian host and the highest on a big-endian one.
int32_t lane_of_bit(int32_t bit) {
  if constexpr (std::endian::native == std::endian::little) return bit >> 3;
  return 7 - (bit >> 3);
}

// The lanes of the eight candidates from k on that agree with pos on the bytes at 0, 1 and the
// probe, as a bit per lane (bit j for the candidate at k + j).
uint32_t probe_word(const match_scan& s, int32_t k, uint64_t first, uint64_t second,
                    uint64_t at_probe, int32_t probe) {
  const uint8_t* p = s.in + k;
  const uint64_t differ =
      (load_word(p) ^ first) | (load_word(p + 1) ^ second) | (load_word(p + probe) ^ at_probe);
  uint64_t zeros = zero_bytes(differ);
  uint32_t lanes = 0;
  while (zeros != 0) {
    const int32_t bit = std::countr_zero(zeros);
    lanes |= 1u << lane_of_bit(bit);
    zeros &= zeros - 1;
  }
  return lanes;
}

}  // namespace

dozu_match find_best_match(const uint8_t* in, int32_t pos, int32_t n) {
  match_scan s = start_match_scan(in, pos, n);
  if (s.limit < DOZU_MIN_MATCH) return {0, 0};
  // Mixed-endian hosts, if any, take the one-by-one scan.
  if constexpr (std::endian::native == std::endian::little ||
                std::endian::native == std::endian::big) {
    const uint64_t first = in[pos] * low_bits;
    const uint64_t second = in[pos + 1] * low_bits;
    int32_t high = pos - 1;  // the nearest candidate not weighed yet
    // Every loaded byte lies before n: k + 8 <= pos, and best.length < limit <= n - pos.
    int32_t probe = s.best.length;
    uint64_t at_probe = in[pos + probe] * low_bits;
    for (int32_t k = high - (word_lanes - 1); k >= s.lowest; k -= word_lanes) {
      uint32_t lanes = probe_word(s, k, first, second, at_probe, probe);
      while (lanes != 0) {
        const int32_t j = 31 - std::countl_zero(lanes);  // the nearest first
        if (weigh_candidate(&s, k + j)) return finish_match_scan(s);
        lanes ^= 1u << j;
      }
      if (probe != s.best.length) {
        probe = s.best.length;
        at_probe = in[pos + probe] * low_bits;
      }
      high = k - 1;
    }
    scan_one_by_one(&s, high, s.lowest);
    return finish_match_scan(s);
  }
  scan_one_by_one(&s, pos - 1, s.lowest);
  return finish_match_scan(s);
}
