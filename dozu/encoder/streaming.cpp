// Encoding in pieces: the input comes a few bytes at a time and the stream leaves a few bytes at
// a time, byte for byte the stream of one call on the whole input.
//
// The input gathers in a window: the 2064 bytes before the next token, a piece, and the longest
// match's reach past the piece, so that every token of the piece sees all it would see in the
// whole input. The token at a position depends on the input alone, and each piece starts where
// the last one's tokens ended, so the pieces' parses are the whole input's. Their tokens are laid
// out into a stage. Everything before the open token-flag slot is handed out; the form-flag slot
// may be handed out before its byte is known, which then comes as a late byte.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dozu/common/compiler.h"
#include "dozu/dozu.h"
#include "dozu/encoder/chain.h"
#include "dozu/encoder/internal_calls.h"
#include "dozu/encoder/pieces.h"
#include "dozu/encoder/search_paths.h"

namespace dozu {
namespace {

constexpr int32_t history_bytes = DOZU_FAR_MAX_DISTANCE;
constexpr int32_t piece_bytes = 128 << 10;
// The last token of a piece starts before its end and reaches at most this far past it.
constexpr int32_t reach_bytes = DOZU_ENCODER_MAX_MATCH;
constexpr int32_t window_bytes = history_bytes + piece_bytes + reach_bytes;
// What one parse may cover: a piece and its last token's reach.
constexpr int32_t covered_bytes = piece_bytes + reach_bytes;
// As the parallel call's pieces: the stack's chain serves a piece as well as the widest.
constexpr int32_t head_bits = 14;
constexpr int32_t chain_bytes = chain_entries(head_bits) * int32_t{sizeof(chain_position)};
constexpr int32_t run_words = static_cast<int32_t>(token_bits_words(covered_bytes));
// The bytes held from the open token-flag slot on (its slot, a form-flag slot and at most seven
// matches), and a piece's tokens with their flag slots.
constexpr int32_t held_bytes = 2 + 2 * (DOZU_TOKENS_PER_FLAG_BYTE - 1);
constexpr int32_t stage_bytes = held_bytes + covered_bytes + 2 * (covered_bytes / 8 + 2);
constexpr int64_t most_count = INT32_MAX;

// A flag group of the layout: the absolute offset of its slot, its bits, and its count; a count
// of 8 means that the next token opens a new group.
struct flag_slot {
  int64_t at;
  int32_t count;
  uint8_t bits;
};

struct piece_encoder {
  const search_table* searches;
  int64_t consumed;
  int64_t handed;      // stream bytes handed out
  int64_t stage_base;  // the stream offset of the stage's first byte
  int64_t w;           // the stream's length so far
  int32_t stage_len;
  int32_t window_len;
  int32_t window_start;  // the next token's place in the window, a token boundary
  flag_slot tokens;
  flag_slot forms;
  int32_t last;
  int32_t closed;  // the input has ended and the last groups are stored
  int32_t failed;
  int32_t has_late;
  int64_t late_offset;
  uint8_t late_value;
};

constexpr size_t aligned(size_t n) {
  return (n + DOZU_WORKSPACE_ALIGNMENT - 1) / DOZU_WORKSPACE_ALIGNMENT * DOZU_WORKSPACE_ALIGNMENT;
}

// Where each part of the state lies from its start.
constexpr size_t window_at = aligned(sizeof(piece_encoder));
constexpr size_t chain_at = aligned(window_at + window_bytes);
constexpr size_t kinds_at = aligned(chain_at + chain_bytes);
constexpr size_t forms_at = kinds_at + run_words * sizeof(uint64_t);
constexpr size_t run_bytes_at = forms_at + run_words * sizeof(uint64_t);
constexpr size_t stage_at =
    aligned(run_bytes_at + static_cast<size_t>(token_bytes_room(covered_bytes)));
constexpr size_t state_bytes = stage_at + stage_bytes;
static_assert(state_bytes <= DOZU_ENCODER_STATE_SIZE, "the state fits its size");
static_assert(alignof(piece_encoder) <= DOZU_WORKSPACE_ALIGNMENT &&
                  DOZU_WORKSPACE_ALIGNMENT % alignof(chain_position) == 0,
              "the state fits its alignment");
static_assert(covered_bytes + DOZU_ENCODER_MAX_MATCH <= most_parse_bytes, "a piece is one parse");

struct parts {
  piece_encoder* s;
  uint8_t* window;
  chain_position* chain;
  uint64_t* kinds;
  uint64_t* forms;
  uint8_t* run_bytes;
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
          reinterpret_cast<uint64_t*>(base + kinds_at),
          reinterpret_cast<uint64_t*>(base + forms_at),
          base + run_bytes_at,
          base + stage_at,
          nullptr,
          0};
}

uint8_t* stage_byte(const parts& p, int64_t at) {
  DOZU_ASSERT(at >= p.s->stage_base && at < p.s->stage_base + stage_bytes);
  return p.stage + (at - p.s->stage_base);
}

// A group's byte once its bits are all known: in the stage, in this call's room where it is
// handed out already, or as a late byte where an earlier call handed it out.
void store_group(const parts& p, flag_slot g) {
  piece_encoder* s = p.s;
  if (g.at >= s->handed) {
    *stage_byte(p, g.at) = g.bits;
    return;
  }
  if (g.at >= p.out_base) {
    p.out[g.at - p.out_base] = g.bits;
    return;
  }
  DOZU_ASSERT(!s->has_late);
  s->has_late = 1;
  s->late_offset = g.at;
  s->late_value = g.bits;
}

// The layout while a run is laid out, in locals: the stage's stores could otherwise be taken to
// change the state's fields, which would be loaded again after each.
struct layout {
  uint8_t* stage;
  int64_t stage_base;
  int64_t w;
  flag_slot tokens;
  flag_slot forms;
};

DOZU_ALWAYS_INLINE uint8_t* at_w(layout* l) {
  return l->stage + (l->w - l->stage_base);
}

// Opens a group before a token where the last one is full, as a reader expects the flag bytes.
DOZU_ALWAYS_INLINE void open_group_if_full(layout* l, flag_slot* g) {
  if (g->count < DOZU_TOKENS_PER_FLAG_BYTE) return;
  *g = {l->w, 0, 0};
  *at_w(l) = 0;
  ++l->w;
}

DOZU_ALWAYS_INLINE void put_match_bytes(const parts& p, layout* l, bool is_near,
                                        const uint8_t* bytes) {
  open_group_if_full(l, &l->tokens);
  open_group_if_full(l, &l->forms);
  std::memcpy(at_w(l), bytes, 2);
  l->w += 2;
  l->tokens.bits |= static_cast<uint8_t>(1u << l->tokens.count);
  if (is_near) l->forms.bits |= static_cast<uint8_t>(1u << l->forms.count);
  if (++l->forms.count == DOZU_MATCHES_PER_FLAG_BYTE) store_group(p, l->forms);
  if (++l->tokens.count == DOZU_TOKENS_PER_FLAG_BYTE) store_group(p, l->tokens);
}

// count literals, a token group's share at a time.
DOZU_ALWAYS_INLINE void put_literals(const parts& p, layout* l, const uint8_t* bytes,
                                     int32_t count) {
  while (count > 0) {
    open_group_if_full(l, &l->tokens);
    open_group_if_full(l, &l->forms);
    const int32_t room = DOZU_TOKENS_PER_FLAG_BYTE - l->tokens.count;
    const int32_t k = count < room ? count : room;
    std::memcpy(at_w(l), bytes, static_cast<size_t>(k));
    l->w += k;
    bytes += k;
    count -= k;
    l->tokens.count += k;
    if (l->tokens.count == DOZU_TOKENS_PER_FLAG_BYTE) store_group(p, l->tokens);
  }
}

bool bit_of(const uint64_t* words, int32_t i) {
  return (words[i >> 6] >> (i & 63)) & 1;
}

// The literals from token t on, up to the next match or the run's end.
int32_t literals_from(const token_run& r, int32_t t) {
  int32_t count = 0;
  while (t + count < r.tokens) {
    const int32_t at = t + count;
    const uint64_t kinds = r.kinds[at >> 6] >> (at & 63);
    const int32_t zeros = kinds == 0 ? 64 - (at & 63) : std::countr_zero(kinds);
    count += zeros;
    if (kinds != 0) break;
  }
  return count < r.tokens - t ? count : r.tokens - t;
}

void lay_out_run(const parts& p, const token_run& r) {
  piece_encoder* s = p.s;
  layout l = {p.stage, s->stage_base, s->w, s->tokens, s->forms};
  int32_t byte = 0;
  int32_t match = 0;
  int32_t t = 0;
  while (t < r.tokens) {
    const int32_t literals = literals_from(r, t);
    if (literals > 0) {
      put_literals(p, &l, r.bytes + byte, literals);
      byte += literals;
      t += literals;
      continue;
    }
    put_match_bytes(p, &l, bit_of(r.forms, match++), r.bytes + byte);
    byte += 2;
    ++t;
  }
  DOZU_ASSERT(l.w - s->stage_base <= stage_bytes);
  s->w = l.w;
  s->tokens = l.tokens;
  s->forms = l.forms;
}

// Where the handed-out stream may go up to: the open token-flag slot, whose byte the next tokens
// still change, or everything once the groups are stored.
int64_t release_point(const piece_encoder* s) {
  if (s->closed || s->tokens.count == DOZU_TOKENS_PER_FLAG_BYTE) return s->w;
  return s->tokens.at;
}

// Hands out what the room takes; whether all that may go has gone.
bool hand_out(const parts& p, uint8_t* out, int32_t room, int32_t* made) {
  piece_encoder* s = p.s;
  const int64_t ready = release_point(s) - s->handed;
  const int64_t free_room = room - *made;
  const int64_t n = ready < free_room ? ready : free_room;
  if (n > 0) std::memcpy(out + *made, stage_byte(p, s->handed), static_cast<size_t>(n));
  *made += static_cast<int32_t>(n);
  s->handed += n;
  return n == ready;
}

// Moves the bytes still held to the stage's start, for the next piece's tokens behind them.
void compact_stage(const parts& p) {
  piece_encoder* s = p.s;
  const int64_t keep = s->w - s->handed;
  std::memmove(p.stage, stage_byte(p, s->handed), static_cast<size_t>(keep));
  s->stage_base = s->handed;
}

// Parses the window from its next token to end (window_len being the input's end or at least a
// longest match past end) and lays its tokens out; the window then keeps the history before the
// next token.
void encode_piece(const parts& p, int32_t end) {
  piece_encoder* s = p.s;
  std::memset(p.chain, 0, chain_bytes);
  piece_tokens tokens{};
  tokens.run = {p.run_bytes, p.kinds, p.forms, 0, 0, 0};
  parse_piece(p.window, s->window_len, s->window_start, end, s->searches, p.chain, head_bits,
              &tokens);
  lay_out_run(p, tokens.run);
  reset_token_run(&tokens.run);
  const int32_t keep_from = tokens.parse_end > history_bytes ? tokens.parse_end - history_bytes : 0;
  std::memmove(p.window, p.window + keep_from, static_cast<size_t>(s->window_len - keep_from));
  s->window_len -= keep_from;
  s->window_start = tokens.parse_end - keep_from;
}

// Takes what the window holds of the caller's input.
void take_input(const parts& p, const uint8_t* in, int32_t in_len, int32_t* used) {
  piece_encoder* s = p.s;
  const int32_t left = in_len - *used;
  const int32_t room = window_bytes - s->window_len;
  const int32_t n = left < room ? left : room;
  if (n <= 0) return;
  std::memcpy(p.window + s->window_len, in + *used, static_cast<size_t>(n));
  s->window_len += n;
  s->consumed += n;
  *used += n;
}

// Whether a group whose slot an earlier call handed out may yet learn its byte: only one late
// byte a call.
bool late_byte_may_come(const parts& p) {
  return p.s->forms.count < DOZU_MATCHES_PER_FLAG_BYTE && p.s->forms.at < p.out_base;
}

int32_t encode_pieces(const parts& p, const uint8_t* in, int32_t in_len, int32_t* used,
                      uint8_t* out, int32_t room, int32_t* made) {
  piece_encoder* s = p.s;
  for (;;) {
    if (!hand_out(p, out, room, made)) return DOZU_ENCODER_NEEDS_ROOM;
    if (s->closed) return DOZU_ENCODER_DONE;
    compact_stage(p);
    take_input(p, in, in_len, used);
    if (s->consumed > most_count) return -1;
    const bool input_ends = s->last && *used == in_len;
    int32_t end = 0;
    if (input_ends) {
      end = s->window_len - s->window_start < piece_bytes ? s->window_len
                                                          : s->window_start + piece_bytes;
    } else if (s->window_len == window_bytes) {
      end = s->window_start + piece_bytes;
    } else {
      return DOZU_ENCODER_NEEDS_INPUT;
    }
    if (s->has_late && late_byte_may_come(p)) return DOZU_ENCODER_NEEDS_ROOM;
    if (end > s->window_start) {
      encode_piece(p, end);
    } else {
      // The input has ended and every token is laid out: the last groups' bytes.
      if (s->tokens.count < DOZU_TOKENS_PER_FLAG_BYTE) store_group(p, s->tokens);
      if (s->forms.count < DOZU_MATCHES_PER_FLAG_BYTE) store_group(p, s->forms);
      s->closed = 1;
    }
    if (s->w > most_count) return -1;
  }
}

}  // namespace

int32_t encoder_init_on_path(void* state, int32_t state_size, const search_path& path) {
  if (state == nullptr || reinterpret_cast<uintptr_t>(state) % DOZU_WORKSPACE_ALIGNMENT != 0 ||
      state_size < DOZU_ENCODER_STATE_SIZE)
    return DOZU_BAD_WORKSPACE;
  const search_table* searches = path.searches();
  if (searches == nullptr) return -1;
  const parts p = parts_of(state);
  *p.s = {};
  p.s->searches = searches;
  p.s->tokens = {-1, DOZU_TOKENS_PER_FLAG_BYTE, 0};
  p.s->forms = {-1, DOZU_MATCHES_PER_FLAG_BYTE, 0};
  // The token runs' bit words start clear, and each run leaves them so.
  std::memset(p.kinds, 0, 2 * run_words * sizeof(uint64_t));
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
  p.out_base = s->handed;
  *in_used = 0;
  *out_made = 0;
  s->has_late = 0;
  if (s->failed) return -1;
  if (last) s->last = 1;
  const int32_t status = dozu::encode_pieces(p, in, in_len > 0 ? in_len : 0, in_used, out,
                                             out_room > 0 ? out_room : 0, out_made);
  s->failed = status == -1;
  return status;
}

extern "C" int32_t dozu_encoder_late_byte(const void* state, int64_t* offset, uint8_t* value) {
  const auto* s = static_cast<const dozu::piece_encoder*>(state);
  if (!s->has_late) return 0;
  *offset = s->late_offset;
  *value = s->late_value;
  return 1;
}

extern "C" void dozu_encoder_progress(const void* state, int64_t* consumed, int64_t* produced) {
  const auto* s = static_cast<const dozu::piece_encoder*>(state);
  *consumed = s->consumed;
  *produced = s->handed;
}
