// How a match's two bytes carry its distance and length in either form, and the flag words that
// readers keep: the one place where these bit layouts are written down.
#ifndef DOZU_COMMON_MATCH_FORM_H
#define DOZU_COMMON_MATCH_FORM_H

#include <cstdint>

#include "dozu/dozu.h"

namespace dozu {

// The same order as the encoder's match: length, then distance.
struct match_fields {
  int32_t length;
  int32_t distance;
};

// Both forms: the first byte holds a small field in its low bits and the high bits of a large
// one above it; the second byte holds the large field's low 8 bits.
constexpr int match_low_byte_bits = 8;
constexpr int32_t match_low_byte_mask = 0xFF;
constexpr int32_t match_low_byte_values = 256;

// Near: distance - 1 in the low 4 bits, length - 3 as the large field (12 bits).
constexpr int near_distance_bits = 4;
constexpr int32_t near_distance_mask = 0x0F;

// Far: length - 3 in the low 5 bits, distance - 17 as the large field (11 bits).
constexpr int far_length_bits = 5;
constexpr int32_t far_length_mask = 0x1F;

// distance 1 to DOZU_NEAR_MAX_DISTANCE, length DOZU_MIN_MATCH to DOZU_NEAR_MAX_LENGTH.
constexpr void put_near_match(uint8_t* out, int32_t distance, int32_t length) {
  const int32_t l = length - DOZU_MIN_MATCH;
  out[0] = static_cast<uint8_t>((l >> match_low_byte_bits) << near_distance_bits | (distance - 1));
  out[1] = static_cast<uint8_t>(l & match_low_byte_mask);
}

// distance DOZU_FAR_MIN_DISTANCE to DOZU_FAR_MAX_DISTANCE, length DOZU_MIN_MATCH to
// DOZU_FAR_MAX_LENGTH.
constexpr void put_far_match(uint8_t* out, int32_t distance, int32_t length) {
  const int32_t d = distance - DOZU_FAR_MIN_DISTANCE;
  out[0] = static_cast<uint8_t>((d >> match_low_byte_bits) << far_length_bits |
                                (length - DOZU_MIN_MATCH));
  out[1] = static_cast<uint8_t>(d & match_low_byte_mask);
}

// Every pair of bytes is a well-formed match in either form.
constexpr match_fields near_match_fields(uint8_t first, uint8_t second) {
  return {.length = (first >> near_distance_bits) * match_low_byte_values + second + DOZU_MIN_MATCH,
          .distance = (first & near_distance_mask) + 1};
}

constexpr match_fields far_match_fields(uint8_t first, uint8_t second) {
  return {.length = (first & far_length_mask) + DOZU_MIN_MATCH,
          .distance =
              (first >> far_length_bits) * match_low_byte_values + second + DOZU_FAR_MIN_DISTANCE};
}

constexpr match_fields match_fields_of(uint8_t first, uint8_t second, bool is_near) {
  return is_near ? near_match_fields(first, second) : far_match_fields(first, second);
}

// A reader's flag word holds the current flag byte with a marker bit above it; using a flag
// tests bit 0 and shifts right, so the marker alone means the byte is used up.
constexpr uint32_t flag_word_marker = 0x100;
constexpr uint32_t flag_word_empty = 1;

}  // namespace dozu

#endif
