// The stores of a batch of positions linked at once, shared by the x86 paths that link the
// chain several positions a step. A path's source file includes this after it switches to its
// own instruction set (SSE4.1 at least); everything here has internal linkage, so that nothing
// built for one instruction set stands in for the code of another.
#ifndef DOZU_ENCODER_PATHS_BATCH_STORES_H
#define DOZU_ENCODER_PATHS_BATCH_STORES_H

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "dozu/common/compiler.h"
#include "dozu/encoder/chain.h"

namespace dozu::batch_stores {
namespace {

// The links of the batch of positions from p on, 16 bits a lane of links16, as one store where
// their slots do not wrap.
template <class Vec>
DOZU_ALWAYS_INLINE void store_links(trigram_chain* c, int32_t p, Vec links16) {
  constexpr int32_t lanes = sizeof(Vec) / sizeof(chain_position);
  const uint32_t slot = chain_detail::slot_of(p);
  if (slot + lanes <= chain_slots) [[likely]] {
    std::memcpy(c->prev + slot, &links16, sizeof links16);
  } else {
    chain_position lane_links[lanes];
    std::memcpy(lane_links, &links16, sizeof links16);
    for (int32_t j = 0; j < lanes; ++j) c->prev[chain_detail::slot_of(p + j)] = lane_links[j];
  }
}

// The heads of the hashes in four, of the positions from p on, in lane order so that the latest
// position of a hash is its head. From the registers: the hashes stored and loaded back would
// wait on the store.
DOZU_ALWAYS_INLINE void store_four_heads(trigram_chain* c, int32_t p, __m128i four) {
  chain_position* const head = c->head;
  head[_mm_cvtsi128_si32(four)] = static_cast<chain_position>(p);
  head[_mm_extract_epi32(four, 1)] = static_cast<chain_position>(p + 1);
  head[_mm_extract_epi32(four, 2)] = static_cast<chain_position>(p + 2);
  head[_mm_extract_epi32(four, 3)] = static_cast<chain_position>(p + 3);
}

}  // namespace
}  // namespace dozu::batch_stores

#endif
