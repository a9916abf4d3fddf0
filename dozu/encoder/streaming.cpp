// Encoding in pieces: the input comes a few bytes at a time and the stream leaves a few bytes at
// a time, byte for byte the stream of one call on the whole input.
//
// The state holds the one-thread call's parse itself, its match finder and its layout, carried
// from call to call: the input gathers in a window, and the parse goes on in it as far as every
// search it makes sees what it would see in the whole input (a longest match and a little past
// it), laying its tokens out into a stage as the whole call lays them out into its output. The
// window moves on by whole multiples of the chain's position period, so the chain's entries stay
// true. Everything before the open token-flag slot is handed out; the form-flag slot may be
// handed out before its byte is known, which then comes as a late byte.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dozu/common/compiler.h"
#include "dozu/common/workspace.h"
#include "dozu/dozu.h"
#include "dozu/encoder/chain.h"
#include "dozu/encoder/feed_record.h"
#include "dozu/encoder/finder.h"
#include "dozu/encoder/internal_calls.h"
#include "dozu/encoder/layout.h"
#include "dozu/encoder/search_paths.h"

namespace dozu {
namespace {

// What a search at a position reads past it, so that its answer is the whole input's: a longest
// match, and the few positions after it that the pair and run searches settle with it.
constexpr int32_t look_ahead_bytes = DOZU_ENCODER_MAX_MATCH + 64;
// What the finder reads before a position: its window, and the window of the farthest sample
// that a stretch's start weighs, twice over.
constexpr int32_t look_behind_bytes = 4 * DOZU_FAR_MAX_DISTANCE;
// The chain holds positions modulo this: moving every position down by a multiple of it leaves
// each entry meaning the same position.
constexpr int32_t position_period = 1 << 16;
constexpr int32_t window_bytes = 11 * position_period;
static_assert(window_bytes - look_ahead_bytes - look_behind_bytes > position_period,
              "a full window always has input to parse or room to move on");
// As the whole call's chain on the stack.
constexpr int32_t head_bits = 14;
constexpr int32_t chain_bytes = chain_entries(head_bits) * int32_t{sizeof(chain_position)};
constexpr int32_t stage_bytes = 4 * position_period;
// One byte before the stage stands in for a form-flag slot handed out already: the layout
// writes its value there when the group closes.
constexpr int64_t handed_slot = -1;

struct piece_encoder {
  feed_record call;
  int64_t stage_base;  // the stream offset of the stage's first byte
  // The layout, its offsets from the stage's start, and the stream offset of the form-flag slot
  // that an earlier compaction found handed out while open, or -1.
  stream_layout layout;
  int64_t open_form_at;
  match_finder finder;
  int32_t pos;  // the next token's place in the window
  int32_t window_len;
  int32_t stretch_end;  // where the finder's chain stretch ends, in the window
  chain_mode mode;
};

// Where each part of the state lies from its start.
constexpr size_t window_at = aligned(sizeof(piece_encoder));
constexpr size_t chain_at = aligned(window_at + window_bytes);
constexpr size_t stage_at = aligned(chain_at + chain_bytes) + 1;
constexpr size_t state_bytes = stage_at + stage_bytes;
static_assert(state_bytes <= DOZU_ENCODER_STATE_SIZE, "the state fits its size");
static_assert(alignof(piece_encoder) <= DOZU_WORKSPACE_ALIGNMENT &&
                  DOZU_WORKSPACE_ALIGNMENT % alignof(chain_position) == 0,
              "the state fits its alignment");

struct parts {
  piece_encoder* s;
  uint8_t* window;
  chain_position* chain;
  uint8_t* stage;
  // This call's output room and the stream offset of its first byte.
  uint8_t* out;
  int64_t out_base;
};

parts parts_of(void* state) {
  auto* base = static_cast<uint8_t*>(state);
  return {reinterpret_cast<piece_encoder*>(base),
          base + window_at,
          reinterpret_cast<chain_position*>(base + chain_at),
          base + stage_at,
          nullptr,
          0};
}

// The chain's tables lie in the state, which the caller may have moved since the last call.
void point_chain_at(trigram_chain* c, chain_position* entries) {
  place_chain_tables(c, entries, head_bits, true);
}

// Lays out the tokens from s->pos on until the position reaches end, in one chain mode; each
// mode a copy of its own, as in the one-thread call. The literals proven past end wait in the
// finder, so that the stage's room holds.
template <chain_mode mode>
DOZU_NOINLINE void lay_out_stretch(piece_encoder* s, const uint8_t* in, uint8_t* stage,
                                   int32_t end) {
  match_finder* f = &s->finder;
  stream_layout l = s->layout;
  int32_t pos = s->pos;
  const int32_t n = s->window_len;
  while (pos < end) {
    const match m = next_token<finder_index::chain, mode>(f, in, pos, n);
    if (m.length < DOZU_MIN_MATCH) {
      const int32_t count = 1 + take_proven_literals(f, end - pos - 1);
      put_literals(&l, in, pos, count, n, stage);
      pos += count;
      continue;
    }
    pos += m.length;
    put_match_token<stream_room::unchecked>(&l, m, pos < n, stage, most_count);
  }
  s->layout = l;
  s->pos = pos;
}

// Lays out the tokens up to end, in the stretches of the one-thread call.
void lay_out_up_to(const parts& p, int32_t end) {
  piece_encoder* s = p.s;
  while (s->pos < end) {
    if (s->pos >= s->stretch_end) {
      s->mode = start_chain_stretch(&s->finder.chain, p.window, s->pos, s->window_len, s->mode);
      s->stretch_end = s->pos + chain_stretch;
    }
    const int32_t to = end < s->stretch_end ? end : s->stretch_end;
    if (s->mode == chain_mode::with_long) {
      lay_out_stretch<chain_mode::with_long>(s, p.window, p.stage, to);
    } else {
      lay_out_stretch<chain_mode::trigrams>(s, p.window, p.stage, to);
    }
  }
}

// A form-flag byte whose slot an earlier compaction found handed out, once its group is closed:
// in this call's room where it went out in this call, or as a late byte.
void store_handed_form(const parts& p) {
  piece_encoder* s = p.s;
  const stream_layout& l = s->layout;
  if (s->open_form_at < 0) return;
  if (l.forms.slot == handed_slot && l.forms.count < DOZU_MATCHES_PER_FLAG_BYTE && !s->call.closed)
    return;
  const uint8_t value = p.stage[handed_slot];
  if (s->open_form_at >= p.out_base) {
    p.out[s->open_form_at - p.out_base] = value;
  } else {
    hand_out_late(&s->call, s->open_form_at, value);
  }
  s->open_form_at = -1;
}

// Where the handed-out stream may go up to, from the stage's start: the open token-flag slot,
// whose byte the next tokens still change, or everything once the groups are stored.
int64_t release_point(const piece_encoder* s) {
  return s->call.closed ? s->layout.w : s->layout.tokens.slot;
}

// Hands out what the room takes; whether all that may go has gone. An open form-flag slot goes
// out as 0.
bool hand_out(const parts& p, uint8_t* out, int32_t room, int32_t* made) {
  piece_encoder* s = p.s;
  const int64_t from = s->call.handed - s->stage_base;
  const int64_t ready = release_point(s) - from;
  const int64_t free_room = room - *made;
  const int64_t n = ready < free_room ? ready : free_room;
  if (n <= 0) return n == ready;
  std::memcpy(out + *made, p.stage + from, static_cast<size_t>(n));
  const flag_group& forms = s->layout.forms;
  if (!s->call.closed && forms.count < DOZU_MATCHES_PER_FLAG_BYTE && forms.slot >= from &&
      forms.slot < from + n)
    out[*made + (forms.slot - from)] = 0;
  *made += static_cast<int32_t>(n);
  s->call.handed += n;
  return n == ready;
}

// Moves the bytes still held to the stage's start, for the next tokens behind them.
void compact_stage(const parts& p) {
  piece_encoder* s = p.s;
  stream_layout* l = &s->layout;
  const int64_t shift = s->call.handed - s->stage_base;
  if (shift == 0) return;
  std::memmove(p.stage, p.stage + shift, static_cast<size_t>(l->w - shift));
  s->stage_base = s->call.handed;
  l->w -= shift;
  DOZU_ASSERT(l->tokens.slot >= shift);
  l->tokens.slot -= shift;
  if (l->forms.slot == handed_slot) return;
  if (l->forms.slot >= shift) {
    l->forms.slot -= shift;
    return;
  }
  // Handed out: an open group's byte is stored where it went once the group closes.
  if (l->forms.count < DOZU_MATCHES_PER_FLAG_BYTE)
    s->open_form_at = s->stage_base - shift + l->forms.slot;
  l->forms.slot = handed_slot;
}

// Moves the window on by whole position periods where the input would not fit behind it,
// keeping what the finder reads before its next position.
void move_window_on(const parts& p, int32_t wanted) {
  piece_encoder* s = p.s;
  if (window_bytes - s->window_len >= wanted) return;
  const int32_t shift = (s->pos - look_behind_bytes) / position_period * position_period;
  if (shift <= 0) return;
  std::memmove(p.window, p.window + shift, static_cast<size_t>(s->window_len - shift));
  s->window_len -= shift;
  s->pos -= shift;
  s->stretch_end -= shift;
  trigram_chain* c = &s->finder.chain;
  c->linked -= shift;
  c->unlinked_end -= shift;
  c->long_from -= shift;
}

// Takes what the window holds of the caller's input.
void take_input(const parts& p, const uint8_t* in, int32_t in_len, int32_t* used) {
  piece_encoder* s = p.s;
  const int32_t left = in_len - *used;
  if (left <= 0) return;
  move_window_on(p, left);
  const int32_t room = window_bytes - s->window_len;
  const int32_t n = left < room ? left : room;
  if (n <= 0) return;
  std::memcpy(p.window + s->window_len, in + *used, static_cast<size_t>(n));
  s->window_len += n;
  s->call.consumed += n;
  *used += n;
}

// How far the next tokens may go: where every search still sees the whole input's bytes, or the
// input's end, and no farther than the stage holds their stream: each input byte gives at most
// one byte and a quarter with the flag slots, and the last match a few past its end.
int32_t lay_out_end(const piece_encoder* s, bool input_ends) {
  const int32_t seen = input_ends ? s->window_len : s->window_len - look_ahead_bytes;
  const int64_t stage_room = (stage_bytes - s->layout.w - 16) * 4 / 5;
  return stage_room < seen - s->pos ? s->pos + static_cast<int32_t>(stage_room) : seen;
}

int32_t encode_pieces(const parts& p, const uint8_t* in, int32_t in_len, int32_t* used,
                      uint8_t* out, int32_t room, int32_t* made) {
  piece_encoder* s = p.s;
  for (;;) {
    if (!hand_out(p, out, room, made)) return DOZU_ENCODER_NEEDS_ROOM;
    if (s->call.closed) return DOZU_ENCODER_DONE;
    compact_stage(p);
    take_input(p, in, in_len, used);
    if (s->call.consumed > most_count) return -1;
    const bool input_ends = s->call.last && *used == in_len;
    const int32_t end = lay_out_end(s, input_ends);
    if (end > s->pos) {
      lay_out_up_to(p, end);
    } else if (input_ends) {
      // Every token is laid out: the last groups' bytes, and none for no input.
      close_stream_layout(&s->layout, p.stage);
      if (s->call.consumed == 0) s->layout.w = 0;
      s->call.closed = 1;
    } else {
      return DOZU_ENCODER_NEEDS_INPUT;
    }
    store_handed_form(p);
    if (s->stage_base + s->layout.w > most_count) return -1;
  }
}

}  // namespace

int32_t encoder_init_on_path(void* state, int32_t state_size, const search_path& path) {
  if (!usable_memory(state, state_size, DOZU_ENCODER_STATE_SIZE)) return DOZU_BAD_WORKSPACE;
  const search_table* searches = path.searches();
  if (searches == nullptr) return -1;
  const parts p = parts_of(state);
  piece_encoder* s = p.s;
  *s = {};
  s->layout = open_stream_layout();
  s->open_form_at = -1;
  s->mode = chain_mode::trigrams;
  open_match_finder(&s->finder, searches, p.chain, head_bits);
  return 0;
}

}  // namespace dozu

extern "C" int32_t dozu_encoder_init(void* state, int32_t state_size) {
  return dozu::encoder_init_on_path(state, state_size, dozu::best_search_path());
}

extern "C" int32_t dozu_encoder_feed(void* state, const uint8_t* in, int32_t in_len,
                                     int32_t* in_used, int32_t last, uint8_t* out, int32_t out_room,
                                     int32_t* out_made) {
  dozu::parts p = dozu::parts_of(state);
  dozu::piece_encoder* s = p.s;
  p.out = out;
  p.out_base = s->call.handed;
  if (!dozu::open_feed_call(&s->call, last, in_used, out_made)) return -1;
  dozu::point_chain_at(&s->finder.chain, p.chain);
  return dozu::close_feed_call(&s->call,
                               dozu::encode_pieces(p, in, in_len > 0 ? in_len : 0, in_used, out,
                                                   out_room > 0 ? out_room : 0, out_made));
}

extern "C" int32_t dozu_encoder_late_byte(const void* state, int64_t* offset, uint8_t* value) {
  return dozu::late_byte_of(static_cast<const dozu::piece_encoder*>(state)->call, offset, value);
}

extern "C" void dozu_encoder_progress(const void* state, int64_t* consumed, int64_t* produced) {
  dozu::progress_of(static_cast<const dozu::piece_encoder*>(state)->call, consumed, produced);
}
