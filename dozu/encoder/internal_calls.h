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

// As dozu_encoder_init, for an encoding on the given path; -1, with nothing written, when it is
// not available.
int32_t encoder_init_on_path(void* state, int32_t state_size, const search_path& path);

// As da_dazu_compress, but returns -1 (having written at most max_out bytes) when the stream
// would be longer than max_out bytes, so that the refusal of streams longer than a 32-bit count
// can be exercised on small inputs.
int32_t compress_limited(const uint8_t* in, uint8_t* out, int32_t in_len, int64_t max_out);

// How the parallel call splits its input, and the faults that tests inject into it.
struct parallel_setup {
  int32_t threads;  // at least 1, the calling thread among them
  // The input that each piece takes, at least 1; with overlap_bytes and a longest match, at most
  // most_parse_bytes (pieces.h).
  int32_t piece_bytes;
  // How far before its first byte a piece's parse starts, so that it has met the parse before it
  // by then on most inputs.
  int32_t overlap_bytes;
  const search_table* searches;  // the search path's
  bool allocation_fails;         // as if the working memory could not be had
  int32_t threads_that_start;    // of the threads asked for beyond the caller's; -1: all of them
  // Before any piece, the calling thread lays out the one-thread stream alone up to the end of
  // the first stretch of the finder at or past this many bytes; negative, as the public call
  // does, for as long as what is left looks too short to pay for starting threads.
  int32_t one_thread_bytes;
};

// The setup that dozu_compress_parallel takes for in_len bytes on threads threads.
parallel_setup default_parallel_setup(int32_t in_len, int32_t threads);

// dozu_compress_parallel's stream, split into pieces as the setup says, whatever the input's
// length.
int32_t compress_in_pieces(const uint8_t* in, uint8_t* out, int32_t in_len,
                           const parallel_setup& setup);

// The state's size and dozu_parallel_encoder_init for windows of window_pieces pieces (1 or
// more) on threads threads (1 to DOZU_PARALLEL_ENCODER_MOST_THREADS), which tests take small to
// cross many windows on little input.
int32_t parallel_encoder_state_size(int32_t threads, int32_t window_pieces);
int32_t start_parallel_encoder(void* state, int32_t state_size, int32_t threads,
                               int32_t window_pieces);

}  // namespace dozu

#endif
