// The trigram chain's tables: sized for the input and cleared before the first position is linked.
#include "dozu/encoder/chain.h"

#include <bit>
#include <cstring>

#include "dozu/common/compiler.h"

namespace dozu {

int32_t chain_head_bits(int32_t in_len, int32_t most_bits) {
  const auto wanted =
      in_len <= 0 ? 0 : static_cast<int32_t>(std::bit_width(static_cast<uint32_t>(in_len)));
  return wanted < chain_fewest_bits ? chain_fewest_bits : wanted > most_bits ? most_bits : wanted;
}

void open_chain(trigram_chain* c, chain_position* entries, int32_t head_bits) {
  DOZU_ASSERT(head_bits >= chain_fewest_bits && head_bits <= chain_most_bits);
  c->head = entries;
  c->prev = entries + (int32_t{1} << head_bits);
  // Any value will do, as any stale entry would; zeros keep every read defined.
  std::memset(entries, 0, static_cast<size_t>(chain_entries(head_bits)) * sizeof(chain_position));
  c->hash_shift = 32 - head_bits;
  c->linked = 0;
  c->unlinked_end = 0;
}

}  // namespace dozu
