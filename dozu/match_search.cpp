// Exhaustive search of the window, nearest candidate first, stopping once no farther one can win.
#include "dozu/match_search.h"

#include "dozu/dozu.h"

namespace {

int32_t common_length(const uint8_t* a, const uint8_t* b, int32_t limit) {
  int32_t length = 0;
  while (length < limit && a[length] == b[length]) ++length;
  return length;
}

}  // namespace

dozu_match find_best_match(const uint8_t* in, int32_t pos, int32_t n) {
  const int32_t limit = n - pos < DOZU_ENCODER_MAX_MATCH ? n - pos : DOZU_ENCODER_MAX_MATCH;
  const int32_t far_limit = limit < DOZU_FAR_MAX_LENGTH ? limit : DOZU_FAR_MAX_LENGTH;
  const int32_t farthest = pos < DOZU_FAR_MAX_DISTANCE ? pos : DOZU_FAR_MAX_DISTANCE;
  const uint8_t* here = in + pos;
  dozu_match best{0, 0};
  for (int32_t distance = 1; distance <= farthest; ++distance) {
    const bool is_far = distance > DOZU_NEAR_MAX_DISTANCE;
    // Walking outwards, a later candidate wins only with a strictly greater capped length.
    if (best.length >= (is_far ? far_limit : limit)) break;
    int32_t length = common_length(here - distance, here, limit);
    if (is_far && length > DOZU_FAR_MAX_LENGTH) length = DOZU_FAR_MAX_LENGTH;
    if (length > best.length) best = {length, distance};
  }
  return best;
}
