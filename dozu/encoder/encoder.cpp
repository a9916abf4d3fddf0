// The one-thread encoder: the match finder's tokens laid out as the finder chooses them, on the
// stack's tables or a caller's workspace.
#include <cstdint>

#include "dozu/common/compiler.h"
#include "dozu/common/match_form.h"
#include "dozu/common/workspace.h"
#include "dozu/dozu.h"
#include "dozu/encoder/finder.h"
#include "dozu/encoder/internal_calls.h"
#include "dozu/encoder/layout.h"
#include "dozu/encoder/one_thread_start.h"
#include "dozu/encoder/search_paths.h"

namespace dozu {
namespace {

// Where the one-thread call stands between two stretches of the input.
struct stream_state {
  stream_layout layout;
  int32_t pos;  // the input position
};

// Lays out the tokens from st->pos on until the input position reaches end, in the given chain
// mode; false, where room is checked, when the stream would pass max_out. Each mode has a copy
// of its own, out of line and with the state in locals, so that the copy that most data takes
// is as small as without the other.
template <stream_room room, finder_index index, chain_mode mode>
DOZU_NOINLINE bool lay_out_stretch(stream_state* st, const uint8_t* in, uint8_t* out,
                                   int32_t in_len, int64_t max_out, match_finder* finder,
                                   int32_t end) {
  constexpr bool checked = room == stream_room::checked;
  stream_layout s = st->layout;
  int32_t pos = st->pos;
  bool fits = true;
  while (pos < end) {
    const match m = next_token<index, mode>(finder, in, pos, in_len);
    if (m.length < DOZU_MIN_MATCH) {
      if (checked && s.w + 1 > max_out) {
        fits = false;
        break;
      }
      // A literal closes no form group, so the literals proven to follow go out with it at once.
      const int32_t more =
          take_proven_literals(finder, checked ? literals_that_fit(max_out - s.w) - 1 : INT32_MAX);
      put_literals(&s, in, pos, 1 + more, in_len, out);
      pos += 1 + more;
      continue;
    }
    pos += m.length;
    if (!put_match_token<room>(&s, m, pos < in_len, out, max_out)) {
      fits = false;
      break;
    }
  }
  *st = {s, pos};
  return fits;
}

// Lays out the stream from st on in stretches, each in the chain mode that its start calls for,
// until the input is used up or, asked between stretches once the position reaches the one it
// last gave, ask says to stop: true when the input is used up, false when the stream would
// pass max_out or ask said to stop (at st).
template <stream_room room, finder_index index, class Ask>
bool lay_out_stream(stream_state* st, const uint8_t* in, uint8_t* out, int32_t in_len,
                    int64_t max_out, match_finder* finder, bool* stopped, Ask ask) {
  chain_mode mode = chain_mode::trigrams;
  int32_t next_ask = 0;
  while (st->pos < in_len) {
    if (st->pos >= next_ask) {
      next_ask = ask(st->pos);
      if (next_ask < 0) {
        *stopped = true;
        return false;
      }
    }
    const int32_t end = in_len - st->pos > chain_stretch ? st->pos + chain_stretch : in_len;
    if constexpr (index == finder_index::chain)
      mode = start_chain_stretch(&finder->chain, in, st->pos, in_len, mode);
    const bool fits = mode == chain_mode::with_long
                          ? lay_out_stretch<room, index, chain_mode::with_long>(
                                st, in, out, in_len, max_out, finder, end)
                          : lay_out_stretch<room, index, chain_mode::trigrams>(
                                st, in, out, in_len, max_out, finder, end);
    if (!fits) return false;
  }
  return true;
}

template <stream_room room, finder_index index>
int32_t compress_stream(const uint8_t* in, uint8_t* out, int32_t in_len, int64_t max_out,
                        match_finder* finder) {
  if (room == stream_room::checked && max_out < 3) return -1;
  stream_state st = {open_stream_layout(), 0};
  bool stopped = false;
  if (!lay_out_stream<room, index>(&st, in, out, in_len, max_out, finder, &stopped,
                                   [](int32_t) { return INT32_MAX; }))
    return -1;
  return static_cast<int32_t>(close_stream_layout(&st.layout, out));
}

template <finder_index index>
int32_t compress_indexed(const uint8_t* in, uint8_t* out, int32_t in_len, int64_t max_out,
                         match_finder* finder) {
  if (dozu_compress_bound(in_len) <= max_out)
    return compress_stream<stream_room::unchecked, index>(in, out, in_len, max_out, finder);
  return compress_stream<stream_room::checked, index>(in, out, in_len, max_out, finder);
}

int32_t compress_with(const uint8_t* in, uint8_t* out, int32_t in_len, int64_t max_out,
                      const search_table* searches, chain_position* entries, int32_t head_bits,
                      bool with_long = true) {
  if (in_len <= 0) return 0;
  match_finder finder;
  open_match_finder(&finder, searches, entries, head_bits, with_long);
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

int32_t compress_until(const uint8_t* in, uint8_t* out, int32_t in_len,
                       const search_table* searches, stream_ask ask, void* ask_state,
                       one_thread_start* start) {
  DOZU_ASSERT(in_len > 0 && dozu_compress_bound(in_len) <= INT32_MAX);
  chain_position entries[stack_entries];
  match_finder finder;
  open_match_finder(&finder, searches, entries, chain_head_bits(in_len, stack_head_bits));
  stream_state st = {open_stream_layout(), 0};
  bool stopped = false;
  const bool done = lay_out_stream<stream_room::unchecked, finder_index::chain>(
      &st, in, out, in_len, INT32_MAX, &finder, &stopped,
      [&](int32_t pos) { return ask(ask_state, pos); });
  DOZU_ASSERT(done || stopped);
  if (!done) {
    *start = {st.layout, st.pos};
    return -1;
  }
  return static_cast<int32_t>(close_stream_layout(&st.layout, out));
}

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
  const int32_t head_bits = chain_head_bits(in_len, workspace_head_bits);
  // A workspace of the size that the call asked for before it had the long chain still serves,
  // with the trigram chain alone: callers may have sized theirs by it.
  const int32_t trigram_size =
      trigram_chain_entries(head_bits) * static_cast<int32_t>(sizeof(chain_position));
  if (!usable_memory(workspace, workspace_size, trigram_size)) return DOZU_BAD_WORKSPACE;
  return compress_with(in, out, in_len, INT32_MAX, best_search_path().searches(),
                       static_cast<chain_position*>(workspace), head_bits,
                       workspace_size >= dozu_compress_workspace_size(in_len));
}
