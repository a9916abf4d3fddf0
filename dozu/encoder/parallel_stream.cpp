// Encoding in pieces on several threads: the input gathers in a window of many pieces, which the
// parallel call's machinery parses side by side and lays out into a stage, the stream's settling
// carried from one window to the next. Everything before the open token-flag slot is handed out
// once a window is laid out; the open form-flag slot may go out as 0, its byte then a late byte.
//
// The stage's first byte stands in for that slot once it has gone out, so that the joining of
// the flag groups writes it there as it writes every other; stage offset r is stream offset
// stage_base + r - 1.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "dozu/common/compiler.h"
#include "dozu/common/workspace.h"
#include "dozu/dozu.h"
#include "dozu/encoder/feed_record.h"
#include "dozu/encoder/internal_calls.h"
#include "dozu/encoder/piece_windows.h"
#include "dozu/encoder/pieces.h"

namespace dozu {
namespace {

// A window's pieces for each thread: enough that the threads' last pieces, which end unevenly,
// and the threads' start cost little beside the window.
constexpr int32_t pieces_per_thread = 16;
// The stage's byte that stands in for the form-flag slot gone out.
constexpr int64_t gone_slot = 0;

struct parallel_encoder {
  int32_t threads;
  int32_t most_pieces;
  int32_t window_len;
  int32_t pieces_start;  // where the next window's pieces start in the window
  feed_record call;
  int64_t stage_base;  // the stream offset of the stage's second byte
  run_edges all;       // the flag groups joined so far; their slots as stage offsets
  int32_t form_gone;   // the open form-flag slot has gone out, and stands at gone_slot
  int64_t form_at;     // its stream offset then
};

int32_t window_bytes(int32_t most_pieces) {
  return window_lead_bytes + most_pieces * window_piece_bytes + window_margin_bytes;
}

// A window's tokens cover its pieces and at most two longest matches past them; before them stay
// the held bytes (the open token-flag group and a form-flag slot), with room to spare.
int64_t stage_bytes(int32_t most_pieces) {
  const int64_t covered = int64_t{most_pieces} * window_piece_bytes + 2 * DOZU_ENCODER_MAX_MATCH;
  return 1 + 64 + covered + 2 * (covered / 8 + 2);
}

struct layout_of_state {
  size_t window, stage, windows, total;
};

layout_of_state layout_for(int32_t most_pieces, int32_t threads) {
  layout_of_state l;
  l.window = aligned(sizeof(parallel_encoder));
  l.stage = aligned(l.window + static_cast<size_t>(window_bytes(most_pieces)));
  l.windows = aligned(l.stage + static_cast<size_t>(stage_bytes(most_pieces)));
  l.total = l.windows + static_cast<size_t>(piece_windows_bytes(threads, most_pieces));
  return l;
}

int32_t threads_of(int32_t threads) {
  if (threads == 0) threads = threads_available();
  return threads > DOZU_PARALLEL_ENCODER_MOST_THREADS ? DOZU_PARALLEL_ENCODER_MOST_THREADS
                                                      : threads;
}

struct parts {
  parallel_encoder* s;
  uint8_t* window;
  uint8_t* stage;
  piece_windows* windows;
  // This call's output room and the stream offset of its first byte.
  uint8_t* out;
  int64_t out_base;
};

parts parts_of(void* state) {
  auto* base = static_cast<uint8_t*>(state);
  auto* s = reinterpret_cast<parallel_encoder*>(base);
  const layout_of_state l = layout_for(s->most_pieces, s->threads);
  return {s,
          base + l.window,
          base + l.stage,
          reinterpret_cast<piece_windows*>(base + l.windows),
          nullptr,
          0};
}

// The stage offset one past the stream's last byte.
int64_t stage_end(const parts& p) {
  const stream_point at = settled_point(p.windows);
  return at.before.tokens == 0 ? 1 : stream_length_at(at);
}

int64_t stream_offset(const parts& p, int64_t stage_offset) {
  return p.s->stage_base + stage_offset - 1;
}

// Where the handed-out stream may go up to, as a stage offset: the open token-flag slot, whose
// byte the next tokens still change, or everything once the groups are closed.
int64_t release_point(const parts& p) {
  const parallel_encoder* s = p.s;
  if (s->call.closed || !s->all.tokens.has_tail) return stage_end(p);
  return s->all.tokens.tail_slot;
}

// Hands out what the room takes; whether all that may go has gone.
bool hand_out(const parts& p, uint8_t* out, int32_t room, int32_t* made) {
  parallel_encoder* s = p.s;
  const int64_t ready = stream_offset(p, release_point(p)) - s->call.handed;
  const int64_t free_room = room - *made;
  const int64_t n = ready < free_room ? ready : free_room;
  if (n > 0)
    std::memcpy(out + *made, p.stage + (s->call.handed - s->stage_base + 1),
                static_cast<size_t>(n));
  *made += static_cast<int32_t>(n);
  s->call.handed += n;
  return n == ready;
}

// Drops what has gone out from the stage's front; the open form-flag slot, if it went, moves to
// gone_slot.
void compact_stage(const parts& p) {
  parallel_encoder* s = p.s;
  const int64_t drop = s->call.handed - s->stage_base;
  if (drop == 0) return;
  const int64_t end = stage_end(p);
  std::memmove(p.stage + 1, p.stage + 1 + drop, static_cast<size_t>(end - 1 - drop));
  if (s->all.tokens.has_tail) s->all.tokens.tail_slot -= drop;
  group_edges* forms = &s->all.forms;
  if (forms->has_tail && !s->form_gone) {
    if (forms->tail_slot - drop < 1) {
      s->form_gone = 1;
      s->form_at = stream_offset(p, forms->tail_slot);
      forms->tail_slot = gone_slot;
    } else {
      forms->tail_slot -= drop;
    }
  }
  s->stage_base = s->call.handed;
  shift_piece_windows(p.windows, 0, drop);
}

// The byte of the form-flag slot gone out, once its group has closed: in this call's room where
// this call handed it out, else a late byte.
void settle_gone_slot(const parts& p) {
  parallel_encoder* s = p.s;
  if (!s->form_gone || (s->all.forms.has_tail && s->all.forms.tail_slot == gone_slot)) return;
  s->form_gone = 0;
  const uint8_t value = p.stage[gone_slot];
  if (s->form_at >= p.out_base) {
    p.out[s->form_at - p.out_base] = value;
    return;
  }
  hand_out_late(&s->call, s->form_at, value);
}

// An open form-flag slot goes out as 0 until its byte is known.
void clear_open_form_slot(const parts& p) {
  const group_edges& forms = p.s->all.forms;
  if (forms.has_tail && !p.s->form_gone) p.stage[forms.tail_slot] = 0;
}

void take_input(const parts& p, const uint8_t* in, int32_t in_len, int32_t* used) {
  parallel_encoder* s = p.s;
  const int32_t left = in_len - *used;
  const int32_t room = window_bytes(s->most_pieces) - s->window_len;
  const int32_t n = left < room ? left : room;
  if (n <= 0) return;
  std::memcpy(p.window + s->window_len, in + *used, static_cast<size_t>(n));
  s->window_len += n;
  s->call.consumed += n;
  *used += n;
}

// Encodes the window's pieces up to pieces_end, then keeps what the next window needs before
// its pieces.
void encode_window(const parts& p, int32_t pieces_end) {
  parallel_encoder* s = p.s;
  encode_piece_window(p.windows, {p.window, s->window_len, s->pieces_start, pieces_end, p.stage},
                      &s->all);
  DOZU_ASSERT(stage_end(p) <= stage_bytes(s->most_pieces) &&
              settled_point(p.windows).pos >= pieces_end);
  const int32_t keep_from = pieces_end > window_lead_bytes ? pieces_end - window_lead_bytes : 0;
  std::memmove(p.window, p.window + keep_from, static_cast<size_t>(s->window_len - keep_from));
  s->window_len -= keep_from;
  s->pieces_start = pieces_end - keep_from;
  shift_piece_windows(p.windows, keep_from, 0);
}

int32_t encode_windows(const parts& p, const uint8_t* in, int32_t in_len, int32_t* used,
                       uint8_t* out, int32_t room, int32_t* made) {
  parallel_encoder* s = p.s;
  const int32_t window_pieces_bytes = s->most_pieces * window_piece_bytes;
  for (;;) {
    if (!hand_out(p, out, room, made)) return DOZU_ENCODER_NEEDS_ROOM;
    if (s->call.closed) return DOZU_ENCODER_DONE;
    compact_stage(p);
    take_input(p, in, in_len, used);
    if (s->call.consumed > most_count) return -1;
    const bool input_ends = s->call.last && *used == in_len;
    const int32_t ahead = s->window_len - s->pieces_start;
    if (!input_ends && s->window_len < window_bytes(s->most_pieces))
      return DOZU_ENCODER_NEEDS_INPUT;
    // Only one late byte a call: the slot gone out before this call may close in this window.
    if (s->call.has_late && s->form_gone && s->form_at < p.out_base) return DOZU_ENCODER_NEEDS_ROOM;
    if (ahead > 0) {
      encode_window(p, input_ends && ahead <= window_pieces_bytes
                           ? s->window_len
                           : s->pieces_start + window_pieces_bytes);
    } else {
      // The input has ended and every token is laid out: the last groups' bytes.
      DOZU_ASSERT(settled_point(p.windows).pos == s->window_len);
      close_edges(s->all, p.stage);
      s->all.tokens.has_tail = false;
      s->all.forms.has_tail = false;
      s->call.closed = 1;
    }
    settle_gone_slot(p);
    clear_open_form_slot(p);
    if (stream_offset(p, stage_end(p)) > most_count) return -1;
  }
}

}  // namespace

int32_t parallel_encoder_state_size(int32_t threads, int32_t window_pieces) {
  return static_cast<int32_t>(layout_for(window_pieces, threads).total);
}

int32_t start_parallel_encoder(void* state, int32_t state_size, int32_t threads,
                               int32_t window_pieces) {
  if (!usable_memory(state, state_size, parallel_encoder_state_size(threads, window_pieces)))
    return DOZU_BAD_WORKSPACE;
  auto* s = new (state) parallel_encoder{};
  s->threads = threads;
  s->most_pieces = window_pieces;
  s->all = no_edges();
  const parts p = parts_of(state);
  start_piece_windows(p.windows, threads, window_pieces);
  // The stage's first byte stands in for a slot gone out: the stream starts at its second.
  shift_piece_windows(p.windows, 0, -1);
  return 0;
}

}  // namespace dozu

extern "C" int32_t dozu_parallel_encoder_state_size(int32_t threads) {
  if (threads < 0) return DOZU_BAD_THREADS;
  const int32_t t = dozu::threads_of(threads);
  return dozu::parallel_encoder_state_size(t, t * dozu::pieces_per_thread);
}

extern "C" int32_t dozu_parallel_encoder_init(void* state, int32_t state_size, int32_t threads) {
  if (threads < 0) return DOZU_BAD_THREADS;
  const int32_t t = dozu::threads_of(threads);
  return dozu::start_parallel_encoder(state, state_size, t, t * dozu::pieces_per_thread);
}

extern "C" int32_t dozu_parallel_encoder_feed(void* state, const uint8_t* in, int32_t in_len,
                                              int32_t* in_used, int32_t last, uint8_t* out,
                                              int32_t out_room, int32_t* out_made) {
  dozu::parts p = dozu::parts_of(state);
  dozu::parallel_encoder* s = p.s;
  p.out = out;
  p.out_base = s->call.handed;
  if (!dozu::open_feed_call(&s->call, last, in_used, out_made)) return -1;
  return dozu::close_feed_call(&s->call,
                               dozu::encode_windows(p, in, in_len > 0 ? in_len : 0, in_used, out,
                                                    out_room > 0 ? out_room : 0, out_made));
}

extern "C" int32_t dozu_parallel_encoder_late_byte(const void* state, int64_t* offset,
                                                   uint8_t* value) {
  return dozu::late_byte_of(static_cast<const dozu::parallel_encoder*>(state)->call, offset, value);
}

extern "C" void dozu_parallel_encoder_progress(const void* state, int64_t* consumed,
                                               int64_t* produced) {
  dozu::progress_of(static_cast<const dozu::parallel_encoder*>(state)->call, consumed, produced);
}
