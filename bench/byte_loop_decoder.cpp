// Stands the tests' byte-at-a-time decoder in for the product's, so that the unpack command can
// be built and timed against the straightforward loop.
#include "dozu/dozu.h"
#include "tests/support/oracle_decoder.h"

extern "C" int32_t da_dazu_decompress(const uint8_t* in, int32_t in_len, uint8_t* out,
                                      int32_t out_cap) {
  return oracle_decompress(in, in_len, out, out_cap);
}
