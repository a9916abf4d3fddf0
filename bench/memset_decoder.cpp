// Stands a plain fill of the output in for the decoder, so that the unpack command can be timed
// with everything but decoding: reading the container, the fresh output block, the write.
#include <cstring>

#include "dozu/dozu.h"

extern "C" int32_t da_dazu_decompress(const uint8_t* in, int32_t in_len, uint8_t* out,
                                      int32_t out_cap) {
  if (in_len <= 0 || out_cap <= 0) return 0;
  std::memset(out, in[0], static_cast<size_t>(out_cap));
  return out_cap;
}
