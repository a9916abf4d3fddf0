// A near match from one shuffle of the chunk before it, stored 32 bytes at a time: the copy of
// the paths that have AVX2, included by each after its instruction set is switched on.
#ifndef DOZU_DECODER_PATHS_WIDE_NEAR_COPY_H
#define DOZU_DECODER_PATHS_WIDE_NEAR_COPY_H

#include <immintrin.h>

#include "dozu/decoder/fast_shared.h"

namespace dozu::fast {

// A template of the path's operations, so that each path builds its own copy for its own
// instruction set and no copy built for a wider one can stand in for it.
// The chunk before the match is in both lanes; a match that one chunk holds takes one 16-byte
// store, which later copies wait on less.
template <class Path>
void copy_near_wide(uint8_t* to, int32_t distance, int32_t length) {
  const __m256i before =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(to - distance)));
  const __m256i index =
      _mm256_load_si256(reinterpret_cast<const __m256i*>(patterns.index[distance]));
  const __m256i pattern = _mm256_shuffle_epi8(before, index);
  if (length <= chunk) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm256_castsi256_si128(pattern));
    return;
  }
  const int32_t step = patterns.wide_step[distance];
  for (int32_t k = 0; k < length; k += step)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + k), pattern);
}

}  // namespace dozu::fast

#endif
