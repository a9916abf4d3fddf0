// Decoding in pieces: the stream comes a few bytes at a time and the output leaves a few bytes
// at a time, with the same results as one call on the whole stream.
//
// Output is written straight into the caller's room. A match reads its source there once it lies
// within this call's output, and otherwise first from the state's copy of the last 2064 bytes
// of output before the call, the farthest any match reaches. Once a call has written that many
// bytes no match reaches back past its room, so from there whole token groups go through the
// processor's fast path as in one call; the loop here takes the borders: a call's first bytes,
// the ends of its piece and its room. A token cut by the end of a piece waits in the state: its
// flag words, a match's first byte, or the part of a match not yet copied for want of room.
#include "dozu/decoder/streaming.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dozu/common/compiler.h"
#include "dozu/common/match_form.h"
#include "dozu/common/workspace.h"
#include "dozu/decoder/fast_paths.h"
#include "dozu/dozu.h"

namespace dozu {
namespace {

constexpr int32_t history_size = DOZU_FAR_MAX_DISTANCE;
// A far match is copied as three 16-byte chunks, which write at most this far from its start.
constexpr int32_t chunk = 16;
constexpr int32_t far_copy = 3 * chunk;
static_assert(DOZU_FAR_MAX_LENGTH <= far_copy && DOZU_FAR_MIN_DISTANCE > chunk,
              "three chunks hold any far match, each read from bytes already final");
// Literals go a word at a time: from a token on, the fast loop may read two flag bytes and a
// word, or two flag bytes, seven literals and a match; and write seven literals and a far match.
constexpr int32_t literal_word = 8;
constexpr int32_t token_input = 2 + literal_word + 1;
constexpr int32_t literal_group = 1 + literal_word;
static_assert(literal_word >= DOZU_TOKENS_PER_FLAG_BYTE, "one word holds a group's literals");

struct piece_decoder {
  int64_t consumed;
  int32_t out_cap;
  int32_t produced;
  uint32_t token_flags;
  uint32_t form_flags;
  int32_t copy_left;  // bytes of the last match still to write
  int32_t copy_distance;
  int32_t history_len;
  int32_t failed;
  int32_t has_first_byte;  // a match whose first byte came at the end of the last piece
  uint8_t first_byte;
  uint8_t history[history_size];  // the last history_len bytes of output, oldest first
};
static_assert(sizeof(piece_decoder) <= DOZU_DECODER_STATE_SIZE, "the state fits its size");
static_assert(alignof(piece_decoder) <= DOZU_WORKSPACE_ALIGNMENT, "the state fits its alignment");

// `length` bytes at `to`, each a copy of the byte `distance` before it, as the format defines a
// match. Where the distance is below the length the bytes repeat with that period, so the
// repeated stretch doubles at each step and each step is one non-overlapping copy.
inline void copy_within(uint8_t* to, int32_t distance, int32_t length) {
  const uint8_t* from = to - distance;
  if (distance >= length) {
    std::memcpy(to, from, static_cast<size_t>(length));
    return;
  }
  int32_t step = distance;
  while (length > 0) {
    const int32_t n = step < length ? step : length;
    std::memcpy(to, from, static_cast<size_t>(n));
    to += n;
    length -= n;
    step = static_cast<int32_t>(to - from);
  }
}

// A far match of at most 34 bytes in three chunks, needing far_copy bytes of room.
inline void copy_far(uint8_t* to, int32_t distance) {
  const uint8_t* from = to - distance;
  std::memcpy(to, from, chunk);
  std::memcpy(to + chunk, from + chunk, chunk);
  std::memcpy(to + 2 * chunk, from + 2 * chunk, chunk);
}

// A near match at a distance of at least a word, a word at a time, each read from bytes already
// final; writes less than a word past its end.
inline void copy_near_words(uint8_t* to, int32_t distance, int32_t length) {
  for (int32_t k = 0; k < length; k += literal_word)
    std::memcpy(to + k, to + k - distance, literal_word);
}

// `length` bytes of a match at `op` in this call's output whose source may begin in the history.
void copy_match(const piece_decoder* s, uint8_t* out, int32_t op, int32_t distance,
                int32_t length) {
  if (distance > op) {
    const int32_t back = distance - op;  // how far into the history the source starts
    DOZU_ASSERT(back <= s->history_len);
    const int32_t n = back < length ? back : length;
    std::memcpy(out + op, s->history + (s->history_len - back), static_cast<size_t>(n));
    op += n;
    length -= n;
  }
  if (length > 0) copy_within(out + op, distance, length);
}

// Keeps the last history_size bytes of the output so far: the history before this call, then
// the `made` bytes of this call.
void keep_history(piece_decoder* s, const uint8_t* out, int32_t made) {
  if (made >= history_size) {
    std::memcpy(s->history, out + (made - history_size), history_size);
    s->history_len = history_size;
    return;
  }
  const int32_t room_for_old = history_size - made;
  const int32_t kept = s->history_len < room_for_old ? s->history_len : room_for_old;
  std::memmove(s->history, s->history + (s->history_len - kept), static_cast<size_t>(kept));
  // A call with no room may pass no buffer.
  if (made > 0) std::memcpy(s->history + kept, out, static_cast<size_t>(made));
  s->history_len = kept + made;
}

piece_decoder* as_decoder(void* state) {
  return static_cast<piece_decoder*>(state);
}

const piece_decoder* as_decoder(const void* state) {
  return static_cast<const piece_decoder*>(state);
}

// The positions of one call: in and out are this call's pieces, room the output it may write
// (the caller's room, held to what out_cap leaves). The fast path may take over at a group's
// start once op reaches path_from.
struct piece {
  const uint8_t* in;
  int32_t in_len;
  int32_t ip;
  uint8_t* out;
  int32_t room;
  int32_t op;
  int32_t path_from;
};

// The fast path goes a window of output at a time: where it stops with a match perhaps cut at
// the window's end, the tokens since the window's start are walked again to learn what is left.
constexpr int32_t path_window = 1 << 16;
// Less room or input than this is left to the loop here: a fast path's call would do little.
constexpr int32_t path_least_room = 1024;
constexpr int32_t path_least_input = 64;
// path_from when the fast path is not to be tried again in this call.
constexpr int32_t path_never = INT32_MAX;

// Whether the fast path may take the tokens from here: a group's start, nothing of a token
// waiting, and room and input enough for it to do something.
bool path_may_go(const piece_decoder* s, const piece* p) {
  return s->token_flags == flag_word_empty && !s->has_first_byte && s->copy_left == 0 &&
         p->op >= p->path_from && p->room - p->op >= path_least_room &&
         p->in_len - p->ip >= path_least_input;
}

// Whether decode_fast has input and room for a token; the fast path needs more of both.
bool fast_loop_may_go(int32_t ip, int32_t in_len, int32_t op, int32_t room) {
  return ip <= in_len - token_input && op <= room - far_copy - literal_word;
}

// Tokens while the next one surely has its input and its output room and copies from this
// call's output alone: whole tokens, with no byte of them left to a later call. Stops at a
// group's start where the fast path may take over.
void decode_fast(piece_decoder* s, piece* p) {
  const uint8_t* const in = p->in;
  uint8_t* const out = p->out;
  int32_t ip = p->ip;
  int32_t op = p->op;
  uint32_t token_flags = s->token_flags;
  uint32_t form_flags = s->form_flags;
  // As fast_loop_may_go.
  const int32_t in_last = p->in_len - token_input;
  const int32_t out_last = p->room - far_copy - literal_word;
  // Room and input only shrink, so where the path has too little of them now it never goes.
  const int32_t path_from =
      p->room - p->op >= path_least_room && p->in_len - p->ip >= path_least_input ? p->path_from
                                                                                  : path_never;
  // In locals: the output's stores could otherwise be taken to change them.
  const int32_t produced = s->produced;
  const int32_t room = p->room;
  while (ip <= in_last && op <= out_last) {
    if (token_flags == flag_word_empty) {
      if (op >= path_from) break;
      const uint32_t raw_flags = in[ip++];
      if (form_flags == flag_word_empty) form_flags = in[ip++] | flag_word_marker;
      if (raw_flags == 0) [[unlikely]] {
        // Eight literals, as data that does not compress gives, and often more groups of them:
        // each its token-flag byte 0 and a word, no form-flag byte between, as the form word
        // now holds bits.
        std::memcpy(out + op, in + ip, literal_word);
        ip += literal_word;
        op += literal_word;
        while (ip <= in_last && op <= out_last && op < path_from && in[ip] == 0) {
          std::memcpy(out + op, in + ip + 1, literal_word);
          ip += literal_group;
          op += literal_word;
        }
        continue;
      }
      token_flags = raw_flags | flag_word_marker;
    }
    if (form_flags == flag_word_empty) form_flags = in[ip++] | flag_word_marker;
    // All literals up to the next match or the group's end in one word, counted from the flags;
    // literals use no form flag, so the match after them needs no refill.
    const int literals = std::countr_zero(token_flags);
    std::memcpy(out + op, in + ip, literal_word);
    ip += literals;
    op += literals;
    token_flags >>= literals;
    if (token_flags == flag_word_empty) continue;
    const bool is_near = form_flags & 1;
    const match_fields m = match_fields_of(in[ip], in[ip + 1], is_near);
    // A source before the first output byte, or a long match near the room's end, goes the
    // careful way; the flags stay unused for it.
    if (m.distance > produced + op || (is_near && m.length > room - op - literal_word)) break;
    token_flags >>= 1;
    form_flags >>= 1;
    ip += 2;
    if (m.distance > op) [[unlikely]] {
      // Early in a call: the source begins in the history.
      copy_match(s, out, op, m.distance, m.length);
    } else if (!is_near) {
      copy_far(out + op, m.distance);
    } else if (m.distance >= literal_word) {
      copy_near_words(out + op, m.distance, m.length);
    } else {
      copy_within(out + op, m.distance, m.length);
    }
    op += m.length;
  }
  p->ip = ip;
  p->op = op;
  s->token_flags = token_flags;
  s->form_flags = form_flags;
}

// Where the tokens from a group's start at p stand once the output reaches `end`, which the fast
// path has just written up to: the token that ends there or crosses it is the last taken, and
// what a crossing match has left waits in the state. Every token read lies within what the fast
// path read.
void walk_to(piece_decoder* s, piece* p, int32_t end) {
  const uint8_t* const in = p->in;
  int32_t ip = p->ip;
  int32_t op = p->op;
  uint32_t token_flags = flag_word_empty;
  uint32_t form_flags = s->form_flags;
  while (op < end) {
    if (token_flags == flag_word_empty) token_flags = in[ip++] | flag_word_marker;
    if (form_flags == flag_word_empty) form_flags = in[ip++] | flag_word_marker;
    const bool is_match = token_flags & 1;
    token_flags >>= 1;
    if (!is_match) {
      ++ip;
      ++op;
      continue;
    }
    const match_fields m = match_fields_of(in[ip], in[ip + 1], form_flags & 1);
    form_flags >>= 1;
    ip += 2;
    // Cut at out_cap, as in one call.
    const int32_t cap_left = s->out_cap - s->produced - op;
    const int32_t length = m.length < cap_left ? m.length : cap_left;
    if (length > end - op) {
      s->copy_left = length - (end - op);
      s->copy_distance = m.distance;
      op = end;
      break;
    }
    op += length;
  }
  DOZU_ASSERT(ip <= p->in_len && op == end);
  p->ip = ip;
  p->op = op;
  s->token_flags = token_flags;
  s->form_flags = form_flags;
}

// Where a match of a call's first output reads the history, the fast path goes instead behind a
// copy of that history laid in the room at op, and what it writes is then moved down to op: at
// most stage_output bytes, which with the room the path leaves at its end still pass the
// history's reach. The room there is written next anyway, so the copy finds it in the cache.
constexpr int32_t stage_output = 2 * history_size;

bool stage_fits(const piece* p) {
  return p->room - p->op >= history_size + stage_output;
}

// The fast path's first stretch in the stage, then moved to p->op. False, with nothing changed
// but the room past op, where the path fails there too (the stream is damaged) or does nothing.
bool decode_staged(fast_loop loop, piece_decoder* s, piece* p) {
  DOZU_ASSERT(p->op < history_size && stage_fits(p));
  // The last `reach` bytes of output before p->op: the end of the history, then this call's.
  const int32_t known = s->history_len + p->op;
  const int32_t reach = known < history_size ? known : history_size;
  const int32_t from_state = reach - p->op;
  uint8_t* const stage = p->out + p->op;
  std::memcpy(stage, s->history + (s->history_len - from_state), static_cast<size_t>(from_state));
  std::memcpy(stage + from_state, p->out, static_cast<size_t>(p->op));
  const int32_t end = reach + stage_output;
  decoder_state f{p->ip, reach, flag_word_empty, s->form_flags};
  if (!loop(p->in, p->in_len, stage, end, &f) || f.op == reach) return false;
  const int32_t made = f.op - reach;
  std::memmove(stage, stage + reach, static_cast<size_t>(made));
  if (f.op == end) {
    walk_to(s, p, p->op + made);
    return true;
  }
  p->ip = f.ip;
  p->op += made;
  s->token_flags = f.token_flags;
  s->form_flags = f.form_flags;
  return true;
}

// Whole groups through the processor's fast path straight into the room, a window at a time.
// Before this call has written the history's reach a match may need the history, which the path
// cannot see there: it then fails, having changed nothing of p, and goes behind a copy of the
// history where the room has space for it, or else leaves the tokens up to that reach to the
// loop here. Past the reach the path never fails, as no match reaches back that far.
void decode_on_path(fast_loop loop, piece_decoder* s, piece* p) {
  while (path_may_go(s, p)) {
    const int32_t end = p->room - p->op > path_window ? p->op + path_window : p->room;
    decoder_state f{p->ip, p->op, flag_word_empty, s->form_flags};
    if (!loop(p->in, p->in_len, p->out, end, &f)) {
      DOZU_ASSERT(p->op < history_size);
      const bool staged = s->history_len > 0 && stage_fits(p) && decode_staged(loop, s, p);
      if (!staged) p->path_from = p->op < history_size ? history_size : path_never;
      continue;
    }
    if (f.op == end) {
      walk_to(s, p, end);
      continue;
    }
    if (f.op == p->op) {
      p->path_from = path_never;
      return;
    }
    p->ip = f.ip;
    p->op = f.op;
    s->token_flags = f.token_flags;
    s->form_flags = f.form_flags;
  }
}

// The status of a call that ends where nothing more can be done with what it was given.
int32_t stop_status(const piece_decoder* s, const piece* p) {
  if (s->copy_left > 0) return DOZU_DECODER_NEEDS_ROOM;
  if (s->produced + p->op >= s->out_cap) return DOZU_DECODER_DONE;
  if (p->ip >= p->in_len) return DOZU_DECODER_NEEDS_INPUT;
  return DOZU_DECODER_NEEDS_ROOM;
}

// Tokens one at a time with every bound tested, as the format reads: at least one, then on until
// the input or the room runs out or the fast loops may go again. A token cut by the piece's end
// or the room's end waits in the state. In locals, as the output's stores could otherwise be
// taken to change the state. False for a match that reaches before the first output byte.
bool decode_careful(piece_decoder* s, piece* p) {
  const uint8_t* const in = p->in;
  uint8_t* const out = p->out;
  const int32_t in_len = p->in_len;
  const int32_t room = p->room;
  const int32_t produced = s->produced;
  const int32_t cap_left = s->out_cap - produced;
  int32_t ip = p->ip;
  int32_t op = p->op;
  uint32_t token_flags = s->token_flags;
  uint32_t form_flags = s->form_flags;
  bool good = true;
  do {
    if (token_flags == flag_word_empty) {
      if (ip >= in_len) break;
      token_flags = in[ip++] | flag_word_marker;
    }
    if (form_flags == flag_word_empty) {
      if (ip >= in_len) break;
      form_flags = in[ip++] | flag_word_marker;
    }
    if (ip >= in_len) break;
    const bool is_match = token_flags & 1;
    token_flags >>= 1;
    if (!is_match) {
      out[op++] = in[ip++];
      continue;
    }
    if (in_len - ip < 2) {
      // The match's second byte comes in a later piece.
      s->first_byte = in[ip++];
      s->has_first_byte = 1;
      break;
    }
    const match_fields m = match_fields_of(in[ip], in[ip + 1], form_flags & 1);
    form_flags >>= 1;
    ip += 2;
    if (m.distance > produced + op) {
      good = false;
      break;
    }
    // A match that would run past out_cap is cut there, as in one call; one cut by the room
    // goes on in the next.
    const int32_t length = m.length < cap_left - op ? m.length : cap_left - op;
    const int32_t n = length < room - op ? length : room - op;
    copy_match(s, out, op, m.distance, n);
    op += n;
    if (n < length) {
      s->copy_left = length - n;
      s->copy_distance = m.distance;
      break;
    }
  } while (op < room && !fast_loop_may_go(ip, in_len, op, room));
  p->ip = ip;
  p->op = op;
  s->token_flags = token_flags;
  s->form_flags = form_flags;
  return good;
}

// The match whose first byte came at the end of the last piece, once its second byte is here.
bool finish_split_match(piece_decoder* s, piece* p) {
  const match_fields m = match_fields_of(s->first_byte, p->in[p->ip++], s->form_flags & 1);
  s->form_flags >>= 1;
  s->has_first_byte = 0;
  if (m.distance > s->produced + p->op) return false;
  // A match that would run past out_cap is cut there, as in one call.
  const int32_t cap_left = s->out_cap - s->produced - p->op;
  s->copy_left = m.length < cap_left ? m.length : cap_left;
  s->copy_distance = m.distance;
  return true;
}

// Runs the fast loops wherever they can go and the careful loop between them, until the input or
// the room runs out.
int32_t decode_pieces(fast_loop loop, piece_decoder* s, piece* p) {
  for (;;) {
    if (s->copy_left > 0) {
      const int32_t free_room = p->room - p->op;
      const int32_t n = s->copy_left < free_room ? s->copy_left : free_room;
      copy_match(s, p->out, p->op, s->copy_distance, n);
      p->op += n;
      s->copy_left -= n;
      if (s->copy_left > 0) break;
    }
    if (p->op >= p->room) break;
    if (s->has_first_byte) {
      if (p->ip >= p->in_len) break;
      if (!finish_split_match(s, p)) return -1;
      continue;
    }
    // Near the ends neither fast loop goes again in this call, as room and input only shrink.
    if (fast_loop_may_go(p->ip, p->in_len, p->op, p->room)) {
      decode_on_path(loop, s, p);
      if (s->copy_left > 0) continue;
      decode_fast(s, p);
      if (path_may_go(s, p)) continue;
      if (p->op >= p->room) break;
    }
    const int32_t ip = p->ip;
    if (!decode_careful(s, p)) return -1;
    if (p->ip == ip) break;
  }
  return stop_status(s, p);
}

}  // namespace
}  // namespace dozu

extern "C" int32_t dozu_decoder_init(void* state, int32_t state_size, int32_t out_cap) {
  if (!dozu::usable_memory(state, state_size, DOZU_DECODER_STATE_SIZE)) return DOZU_BAD_WORKSPACE;
  dozu::piece_decoder* s = dozu::as_decoder(state);
  s->consumed = 0;
  s->out_cap = out_cap > 0 ? out_cap : 0;
  s->produced = 0;
  s->token_flags = dozu::flag_word_empty;
  s->form_flags = dozu::flag_word_empty;
  s->copy_left = 0;
  s->copy_distance = 0;
  s->history_len = 0;
  s->failed = 0;
  s->has_first_byte = 0;
  s->first_byte = 0;
  return 0;
}

int32_t dozu::decoder_feed_on_path(const decoder_path& path, void* state, const uint8_t* in,
                                   int32_t in_len, int32_t* in_used, uint8_t* out, int32_t out_room,
                                   int32_t* out_made) {
  piece_decoder* s = as_decoder(state);
  *in_used = 0;
  *out_made = 0;
  if (s->failed) return -1;
  const int32_t cap_left = s->out_cap - s->produced;
  const int32_t room = out_room < cap_left ? (out_room > 0 ? out_room : 0) : cap_left;
  piece p{in, in_len > 0 ? in_len : 0, 0, out, room, 0, 0};
  const int32_t status = decode_pieces(path.loop(), s, &p);
  keep_history(s, out, p.op);
  s->produced += p.op;
  s->consumed += p.ip;
  s->failed = status == -1;
  *in_used = p.ip;
  *out_made = p.op;
  return status;
}

extern "C" int32_t dozu_decoder_feed(void* state, const uint8_t* in, int32_t in_len,
                                     int32_t* in_used, uint8_t* out, int32_t out_room,
                                     int32_t* out_made) {
  return dozu::decoder_feed_on_path(dozu::best_decoder_path(), state, in, in_len, in_used, out,
                                    out_room, out_made);
}

extern "C" int32_t dozu_decoder_result(const void* state) {
  const dozu::piece_decoder* s = dozu::as_decoder(state);
  return s->failed ? -1 : s->produced;
}

extern "C" void dozu_decoder_progress(const void* state, int64_t* consumed, int64_t* produced) {
  const dozu::piece_decoder* s = dozu::as_decoder(state);
  *consumed = s->consumed;
  *produced = s->produced;
}
