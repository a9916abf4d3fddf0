// The searches with NEON, in vectors of 16 lanes, on little-endian AArch64, where NEON is always
// present.
#include "dozu/encoder/chain.h"
#include "dozu/encoder/scan.h"
#include "dozu/encoder/search.h"

#if defined(__aarch64__) && defined(__ARM_NEON) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#include <arm_neon.h>

#include "dozu/encoder/paths/generic.h"

namespace dozu::neon {
namespace {

struct ops : generic::ops_defaults {
  using vec = uint8x16_t;
  static constexpr int lanes = 16;
  DOZU_ALWAYS_INLINE static vec broadcast(uint8_t b) { return vdupq_n_u8(b); }
  DOZU_ALWAYS_INLINE static vec load(const uint8_t* p) { return vld1q_u8(p); }
  DOZU_ALWAYS_INLINE static vec equal(vec a, vec b) { return vceqq_u8(a, b); }
  DOZU_ALWAYS_INLINE static vec both(vec x, vec y) { return vandq_u8(x, y); }
  DOZU_ALWAYS_INLINE static vec either(vec x, vec y) { return vorrq_u8(x, y); }
  // A lane set is 0xFF: the widest lanes make the quickest reduction.
  DOZU_ALWAYS_INLINE static bool any(vec x) { return vmaxvq_u32(vreinterpretq_u32_u8(x)) != 0; }
  // NEON has no move of lane masks: each lane keeps the bit of its place in a byte, and three
  // pairwise additions fold the four vectors into the 8 bytes of the mask.
  DOZU_ALWAYS_INLINE static uint64_t block_mask(const vec* v) {
    const vec bits = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const vec a = vpaddq_u8(vandq_u8(v[0], bits), vandq_u8(v[1], bits));
    const vec b = vpaddq_u8(vandq_u8(v[2], bits), vandq_u8(v[3], bits));
    const vec c = vpaddq_u8(a, b);
    return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(c, c)), 0);
  }
};
static_assert(scan_block == 4 * ops::lanes);

}  // namespace

const search_table* searches() {
  return &generic::table<ops>;
}

}  // namespace dozu::neon

#else

namespace dozu::neon {

const search_table* searches() {
  return nullptr;
}

}  // namespace dozu::neon

#endif
