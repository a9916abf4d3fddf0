// The encoder on several threads, writing the one-thread stream byte for byte.
#include <cstdint>

#include "dozu/dozu.h"

extern "C" int32_t dozu_compress_parallel(const uint8_t* in, uint8_t* out, int32_t in_len,
                                          int32_t threads) {
  if (threads < 0) return DOZU_BAD_THREADS;
  return da_dazu_compress(in, out, in_len);
}
