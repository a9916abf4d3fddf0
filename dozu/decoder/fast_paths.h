// The decoder's paths: the fast loop stands once for each instruction set, in a file of its own,
// and this table is the one list of them. Every path hands over to the same careful loop.
#ifndef DOZU_DECODER_FAST_PATHS_H
#define DOZU_DECODER_FAST_PATHS_H

#include <cstdint>
#include <span>

namespace dozu {

// Where decoding stands between two calls of a loop: both positions and both flag words.
struct decoder_state {
  int32_t ip;
  int32_t op;
  uint32_t token_flags;
  uint32_t form_flags;
};

// Runs whole token groups from s on while both buffers have room for one, and leaves s where
// the careful loop goes on; false for a match that reaches before the output.
using fast_loop = bool (*)(const uint8_t* in, int32_t in_len, uint8_t* out, int32_t out_cap,
                           decoder_state* s);

struct decoder_path {
  const char* name;
  // The path's fast loop, or null where this build or this processor lacks the path.
  fast_loop (*loop)();
};

// Every path, fastest first. Every path gives the same result and the same counted bytes.
std::span<const decoder_path> decoder_paths();

bool decoder_path_available(const decoder_path& path);

// The fastest path that this build and this processor have, as da_dazu_decompress uses.
const decoder_path& best_decoder_path();

// da_dazu_decompress on the given path, which must be available.
int32_t decompress_on_path(const decoder_path& path, const uint8_t* in, int32_t in_len,
                           uint8_t* out, int32_t out_cap);

}  // namespace dozu

#endif
