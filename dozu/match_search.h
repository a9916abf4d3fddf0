// The encoder's choice of match at one position, kept apart from the stream layout.
#ifndef DOZU_MATCH_SEARCH_H
#define DOZU_MATCH_SEARCH_H

#include <cstdint>

struct dozu_match {
  int32_t length;    // capped length; below DOZU_MIN_MATCH means "send a literal"
  int32_t distance;  // 1 to DOZU_FAR_MAX_DISTANCE
};

// The candidate of greatest capped length at pos (pos >= 1), the nearest among equals.
// Far candidates count at most DOZU_FAR_MAX_LENGTH; every length is held to
// min(n - pos, DOZU_ENCODER_MAX_MATCH).
dozu_match find_best_match(const uint8_t* in, int32_t pos, int32_t n);

#endif
