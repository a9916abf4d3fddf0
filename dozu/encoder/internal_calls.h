// Internal entry points of the encoder, for tests, fuzzers and benchmarks.
#ifndef DOZU_ENCODER_INTERNAL_CALLS_H
#define DOZU_ENCODER_INTERNAL_CALLS_H

#include <cstdint>

#include "dozu/encoder/search_paths.h"

namespace dozu {

// As da_dazu_compress, on the given path; -1, with nothing written, when it is not available.
// Without chain, every window is scanned by the path's block searches.
int32_t compress_on_path(const uint8_t* in, uint8_t* out, int32_t in_len, const search_path& path,
                         bool chain = true);

// As da_dazu_compress, but returns -1 (having written at most max_out bytes) when the stream
// would be longer than max_out bytes, so that the refusal of streams longer than a 32-bit count
// can be exercised on small inputs.
int32_t compress_limited(const uint8_t* in, uint8_t* out, int32_t in_len, int64_t max_out);

}  // namespace dozu

#endif
