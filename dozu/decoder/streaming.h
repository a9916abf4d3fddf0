// The decoder in pieces on a chosen path of the fast loop, as dozu_decoder_feed runs it on the
// best one: for tests and benchmarks that compare the paths.
#ifndef DOZU_DECODER_STREAMING_H
#define DOZU_DECODER_STREAMING_H

#include <cstdint>

#include "dozu/decoder/fast_paths.h"

namespace dozu {

// dozu_decoder_feed with the given path, which must be available.
int32_t decoder_feed_on_path(const decoder_path& path, void* state, const uint8_t* in,
                             int32_t in_len, int32_t* in_used, uint8_t* out, int32_t out_room,
                             int32_t* out_made);

}  // namespace dozu

#endif
