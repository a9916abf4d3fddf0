// The portable search: the whole window, nearest candidate first, one candidate at a time.
#include "dozu/match_search.h"

#include "dozu/match_scan.h"

dozu_match find_best_match(const uint8_t* in, int32_t pos, int32_t n) {
  match_scan s = start_match_scan(in, pos, n);
  if (s.limit < DOZU_MIN_MATCH) return {0, 0};
  scan_one_by_one(&s, pos - 1, s.lowest);
  return finish_match_scan(s);
}
