// Internal entry points of the encoder, for tests, fuzzers and benchmarks.
#ifndef DOZU_ENCODER_LAYOUT_H
#define DOZU_ENCODER_LAYOUT_H

#include <cstdint>

namespace dozu {

// The ways the encoder can search for matches. Every path gives the same bytes; "best" is the
// fastest one that this build and this processor have, as da_dazu_compress uses.
enum search_path { search_best, search_portable, search_sse2, search_avx2, search_neon };

bool search_path_available(search_path path);

// The path that search_best stands for here: the fastest that this build and processor have.
search_path best_search_path();

// As da_dazu_compress, on the given path; -1, with nothing written, when it is not available.
// Without chain, every window is scanned by the path's block searches, as when the memory for
// the chain is not there.
int32_t compress_on_path(const uint8_t* in, uint8_t* out, int32_t in_len, search_path path,
                         bool chain = true);

// As da_dazu_compress, but returns -1 (having written at most max_out bytes) when the stream
// would be longer than max_out bytes, so that the refusal of streams longer than a 32-bit count
// can be exercised on small inputs.
int32_t compress_limited(const uint8_t* in, uint8_t* out, int32_t in_len, int64_t max_out);

}  // namespace dozu

#endif
