// Lays the tokens that the match finder chooses out as a token stream: flag-byte slots reserved
// ahead, where dozu.h says each flag byte stands, and filled on close.
#include <cstdint>
#include <cstring>

#include "dozu/common/compiler.h"
#include "dozu/common/match_form.h"
#include "dozu/dozu.h"
#include "dozu/encoder/finder.h"
#include "dozu/encoder/internal_calls.h"
#include "dozu/encoder/search_paths.h"

namespace dozu {
namespace {

struct flag_group {
  int64_t slot;  // output offset of the flag byte
  uint8_t value;
  int32_t count;
};

void put_match(uint8_t* out, match m) {
  if (m.distance <= DOZU_NEAR_MAX_DISTANCE) {
    dozu::put_near_match(out, m.distance, m.length);
  } else {
    dozu::put_far_match(out, m.distance, m.length);
  }
}

// Whether every write is checked against a ceiling on the stream's length: only where the
// largest stream the input can give would pass it, so that the calls on any input whose stream
// is sure to fit pay nothing for the checks.
enum class stream_room { unchecked, checked };

// Closes the token group once it holds its eighth token, and reserves the next slot while input
// remains.
DOZU_ALWAYS_INLINE int64_t close_full_token_group(flag_group* tokens, uint8_t* out, int64_t w,
                                                  bool input_remains) {
  if (tokens->count == DOZU_TOKENS_PER_FLAG_BYTE) {
    out[tokens->slot] = tokens->value;
    if (input_remains) *tokens = {w++, 0, 0};
  }
  return w;
}

// Copies count bytes, at most a group's 8, in pieces of fixed size: a copy of variable length
// would call the library's memcpy for every group of a long run of literals.
DOZU_ALWAYS_INLINE void copy_few(uint8_t* to, const uint8_t* from, int32_t count) {
  static_assert(DOZU_TOKENS_PER_FLAG_BYTE == 8);
  DOZU_ASSERT(count >= 0 && count <= DOZU_TOKENS_PER_FLAG_BYTE);
  if (count == DOZU_TOKENS_PER_FLAG_BYTE) {
    std::memcpy(to, from, DOZU_TOKENS_PER_FLAG_BYTE);
    return;
  }
  if (count & 4) {
    std::memcpy(to, from, 4);
    to += 4;
    from += 4;
  }
  if (count & 2) {
    std::memcpy(to, from, 2);
    to += 2;
    from += 2;
  }
  if (count & 1) *to = *from;
}

// Lays out count literals from in + pos on, with the token-flag slots among them that a literal
// at a time would reserve. The open token group has room for at least one more token.
DOZU_ALWAYS_INLINE int64_t put_literals(const uint8_t* in, int32_t pos, int32_t count,
                                        int32_t in_len, uint8_t* out, int64_t w,
                                        flag_group* tokens) {
  if (count == 1) [[likely]] {
    out[w++] = in[pos];
    ++tokens->count;
    return close_full_token_group(tokens, out, w, pos + 1 < in_len);
  }
  while (count > 0) {
    const int32_t room = DOZU_TOKENS_PER_FLAG_BYTE - tokens->count;
    const int32_t k = count < room ? count : room;
    copy_few(out + w, in + pos, k);
    w += k;
    pos += k;
    count -= k;
    tokens->count += k;
    w = close_full_token_group(tokens, out, w, pos < in_len);
  }
  return w;
}

// How many literals put_literals can lay out within room bytes, at least one where room allows
// a byte: each takes its byte, and a slot for every group that they close.
constexpr int32_t literals_that_fit(int64_t room) {
  const int64_t fit = (room - 1) * DOZU_TOKENS_PER_FLAG_BYTE / (DOZU_TOKENS_PER_FLAG_BYTE + 1);
  return fit < 1 ? 1 : fit > INT32_MAX ? INT32_MAX : static_cast<int32_t>(fit);
}

template <stream_room room, finder_index index>
int32_t compress_stream(const uint8_t* in, uint8_t* out, int32_t in_len, int64_t max_out,
                        match_finder* finder) {
  constexpr bool checked = room == stream_room::checked;
  if (checked && max_out < 3) return -1;
  flag_group tokens{0, 0, 0};
  flag_group forms{1, 0, 0};
  bool form_slot_waiting = false;
  int64_t w = 2;
  int32_t pos = 0;
  while (pos < in_len) {
    const match m = next_token<index>(finder, in, pos, in_len);
    const bool is_match = m.length >= DOZU_MIN_MATCH;
    if (checked && w + (is_match ? 2 : 1) > max_out) return -1;
    if (!is_match) {
      // A literal closes no form group, so the literals proven to follow go out with it at once.
      const int32_t more =
          take_proven_literals(finder, checked ? literals_that_fit(max_out - w) - 1 : INT32_MAX);
      w = put_literals(in, pos, 1 + more, in_len, out, w, &tokens);
      pos += 1 + more;
      continue;
    }
    put_match(out + w, m);
    w += 2;
    pos += m.length;
    tokens.value |= static_cast<uint8_t>(1u << tokens.count);
    if (m.distance <= DOZU_NEAR_MAX_DISTANCE)
      forms.value |= static_cast<uint8_t>(1u << forms.count);
    ++forms.count;
    ++tokens.count;
    const bool input_remains = pos < in_len;
    // Each slot is reserved only while a token will follow it, so the stream never ends in one.
    if (forms.count == DOZU_MATCHES_PER_FLAG_BYTE) {
      out[forms.slot] = forms.value;
      if (tokens.count == DOZU_TOKENS_PER_FLAG_BYTE) {
        form_slot_waiting = true;
      } else if (input_remains) {
        if (checked && w + 1 > max_out) return -1;
        forms = {w++, 0, 0};
      }
    }
    if (tokens.count == DOZU_TOKENS_PER_FLAG_BYTE) {
      out[tokens.slot] = tokens.value;
      if (input_remains) {
        if (checked && w + (form_slot_waiting ? 2 : 1) > max_out) return -1;
        tokens = {w++, 0, 0};
        if (form_slot_waiting) forms = {w++, 0, 0};
      }
      form_slot_waiting = false;
    }
  }
  // Storing a group that is already closed writes the same byte again.
  out[tokens.slot] = tokens.value;
  out[forms.slot] = forms.value;
  return static_cast<int32_t>(w);
}

template <finder_index index>
int32_t compress_indexed(const uint8_t* in, uint8_t* out, int32_t in_len, int64_t max_out,
                         match_finder* finder) {
  if (dozu_compress_bound(in_len) <= max_out)
    return compress_stream<stream_room::unchecked, index>(in, out, in_len, max_out, finder);
  return compress_stream<stream_room::checked, index>(in, out, in_len, max_out, finder);
}

int32_t compress_with(const uint8_t* in, uint8_t* out, int32_t in_len, int64_t max_out,
                      const search_table* searches, chain_position* entries, int32_t head_bits) {
  if (in_len <= 0) return 0;
  match_finder finder;
  open_match_finder(&finder, searches, entries, head_bits);
  if (entries == nullptr)
    return compress_indexed<finder_index::blocks>(in, out, in_len, max_out, &finder);
  return compress_indexed<finder_index::chain>(in, out, in_len, max_out, &finder);
}

// The chain on the stack: the call allocates nothing, so it cannot fail for want of memory.
constexpr int32_t stack_head_bits = 14;
constexpr int32_t stack_entries = chain_entries(stack_head_bits);

int32_t compress_with_stack(const uint8_t* in, uint8_t* out, int32_t in_len, int64_t max_out,
                            const search_table* searches, bool chained) {
  chain_position entries[stack_entries];
  return compress_with(in, out, in_len, max_out, searches, chained ? entries : nullptr,
                       chain_head_bits(in_len, stack_head_bits));
}

// A caller's workspace may hold more heads than the stack does.
constexpr int32_t workspace_head_bits = chain_most_bits;
static_assert(DOZU_WORKSPACE_ALIGNMENT % alignof(chain_position) == 0);
static_assert(stack_entries * sizeof(chain_position) == DOZU_COMPRESS_STACK_TABLES);

}  // namespace

int32_t compress_on_path(const uint8_t* in, uint8_t* out, int32_t in_len, const search_path& path,
                         bool chain) {
  const search_table* searches = path.searches();
  // Running a path the processor lacks would stop the process on an illegal instruction.
  if (searches == nullptr) return -1;
  return compress_with_stack(in, out, in_len, INT32_MAX, searches, chain);
}

int32_t compress_limited(const uint8_t* in, uint8_t* out, int32_t in_len, int64_t max_out) {
  return compress_with_stack(in, out, in_len, max_out, best_search_path().searches(), true);
}

}  // namespace dozu

extern "C" int64_t dozu_compress_bound(int32_t in_len) {
  if (in_len <= 0) return 0;
  return static_cast<int64_t>(in_len) + (static_cast<int64_t>(in_len) + 7) / 8 + 1;
}

extern "C" int32_t da_dazu_compress(const uint8_t* in, uint8_t* out, int32_t in_len) {
  return dozu::compress_on_path(in, out, in_len, dozu::best_search_path());
}

extern "C" int32_t dozu_compress_workspace_size(int32_t in_len) {
  using namespace dozu;
  return chain_entries(chain_head_bits(in_len, workspace_head_bits)) *
         static_cast<int32_t>(sizeof(chain_position));
}

extern "C" int32_t dozu_compress_with_workspace(const uint8_t* in, uint8_t* out, int32_t in_len,
                                                void* workspace, int32_t workspace_size) {
  using namespace dozu;
  if (workspace == nullptr ||
      reinterpret_cast<uintptr_t>(workspace) % DOZU_WORKSPACE_ALIGNMENT != 0 ||
      workspace_size < dozu_compress_workspace_size(in_len))
    return DOZU_BAD_WORKSPACE;
  return compress_with(in, out, in_len, INT32_MAX, best_search_path().searches(),
                       static_cast<chain_position*>(workspace),
                       chain_head_bits(in_len, workspace_head_bits));
}
