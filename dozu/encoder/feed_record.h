// What an encoder in pieces keeps for its caller from call to call, one thread or many: the
// counts, the input's end, a failure that stays, and the late byte of the last call.
#ifndef DOZU_ENCODER_FEED_RECORD_H
#define DOZU_ENCODER_FEED_RECORD_H

#include <cstdint>

#include "dozu/common/compiler.h"
#include "dozu/dozu.h"

namespace dozu {

struct feed_record {
  int64_t consumed;
  int64_t handed;  // stream bytes handed out
  int32_t last;
  int32_t closed;  // the input has ended and the last groups are stored
  int32_t failed;
  int32_t has_late;
  int64_t late_offset;
  uint8_t late_value;
};

// The most input bytes, and stream bytes, that an encoding in pieces may count.
constexpr int64_t most_count = INT32_MAX;

// Starts a call's counts; false when an earlier call failed, as every later one then does.
inline bool open_feed_call(feed_record* r, int32_t last, int32_t* in_used, int32_t* out_made) {
  *in_used = 0;
  *out_made = 0;
  r->has_late = 0;
  if (r->failed) return false;
  if (last) r->last = 1;
  return true;
}

inline int32_t close_feed_call(feed_record* r, int32_t status) {
  r->failed = status == -1;
  return status;
}

// A form-flag byte handed out as 0 before its value was known; at most one a call.
inline void hand_out_late(feed_record* r, int64_t offset, uint8_t value) {
  DOZU_ASSERT(!r->has_late);
  r->has_late = 1;
  r->late_offset = offset;
  r->late_value = value;
}

inline int32_t late_byte_of(const feed_record& r, int64_t* offset, uint8_t* value) {
  if (!r.has_late) return 0;
  *offset = r.late_offset;
  *value = r.late_value;
  return 1;
}

inline void progress_of(const feed_record& r, int64_t* consumed, int64_t* produced) {
  *consumed = r.consumed;
  *produced = r.handed;
}

}  // namespace dozu

#endif
