// A piece of the parallel parse: its tokens already in their stream bytes, with a bit for each
// token's kind and each match's form, and how a run of them is laid out at any point of the
// stream, apart from the tokens before it. Where each flag byte stands follows from how many
// tokens and matches come before, so runs laid out side by side give the stream of one layout;
// only a flag group cut by a run's edge is left to the edges' fold.
#ifndef DOZU_ENCODER_PIECES_H
#define DOZU_ENCODER_PIECES_H

#include <cstdint>
#include <cstring>

#include "dozu/common/compiler.h"
#include "dozu/dozu.h"
#include "dozu/encoder/chain.h"
#include "dozu/encoder/layout.h"
#include "dozu/encoder/search.h"

namespace dozu {

// The most bytes that one parse may cover, its last token's reach past them included.
constexpr int32_t most_parse_bytes = 1 << 20;

// Tokens as the stream holds them, without the flag bytes: each literal's byte and each match's
// two, a bit per token (set: a match) and a bit per match (set: the near form).
struct token_run {
  uint8_t* bytes;
  uint64_t* kinds;
  uint64_t* forms;
  int32_t tokens;
  int32_t matches;
  int32_t byte_count;
};

// The bytes of a token_run's buffers for tokens over covered input bytes: at most one stream
// byte and one kind bit for each byte, a form bit for each match of 3 bytes or more, and a word
// of room beyond each.
constexpr int64_t token_bytes_room(int32_t covered) {
  return covered + 16;
}
constexpr int64_t token_bits_words(int32_t covered) {
  return covered / 64 + 2;
}

// Empties the run, and clears the bit words that it set: a run's words start clear, from the
// clearing of its buffers once (token_bits_words of them) and from this after each use.
void reset_token_run(token_run* r);

// Inline: the parse adds every token through them.
DOZU_ALWAYS_INLINE void add_literals(token_run* r, const uint8_t* in, int32_t pos, int32_t count) {
  // Most stretches are short, and a call to the library's copy for each would cost more.
  if (count <= DOZU_TOKENS_PER_FLAG_BYTE) {
    copy_few(r->bytes + r->byte_count, in + pos, count);
  } else {
    std::memcpy(r->bytes + r->byte_count, in + pos, static_cast<size_t>(count));
  }
  r->tokens += count;
  r->byte_count += count;
}

DOZU_ALWAYS_INLINE void add_match(token_run* r, match m) {
  put_match(r->bytes + r->byte_count, m);
  r->kinds[r->tokens >> 6] |= uint64_t{1} << (r->tokens & 63);
  if (m.distance <= DOZU_NEAR_MAX_DISTANCE)
    r->forms[r->matches >> 6] |= uint64_t{1} << (r->matches & 63);
  ++r->tokens;
  ++r->matches;
  r->byte_count += 2;
}

// The nearest distance of a near match, 1 to the smaller of DOZU_NEAR_MAX_DISTANCE and pos, at
// which the length bytes from pos repeat; 0 where none does. Inside a run or a short pattern it
// is found with one compare.
inline int32_t nearest_near_repeat(const uint8_t* in, int32_t pos, int32_t length) {
  const int32_t nearest = pos < DOZU_NEAR_MAX_DISTANCE ? pos : DOZU_NEAR_MAX_DISTANCE;
  for (int32_t d = 1; d <= nearest; ++d)
    if (std::memcmp(in + pos - d, in + pos, static_cast<size_t>(length)) == 0) return d;
  return 0;
}

// The tokens of one parse, from parse_start to parse_end.
struct piece_tokens {
  int32_t parse_start;
  int32_t parse_end;  // where its last token ends: at or past the piece's last byte
  token_run run;
};

// Parses [start, end) of the input, from start as if it were a token boundary, on into the token
// that holds end - 1, into p's run (open for end - start + DOZU_ENCODER_MAX_MATCH bytes), on the
// chain's chain_entries(head_bits) entries.
void parse_piece(const uint8_t* in, int32_t n, int32_t start, int32_t end,
                 const search_table* searches, chain_position* chain, int32_t head_bits,
                 piece_tokens* p);

// One token of a run while it is walked: its input length, whether a match and its distance.
struct token_at {
  int32_t token;  // index in the run
  int32_t match;  // matches before it
  int32_t byte;   // stream bytes before it
  int32_t length;
  int32_t distance;  // 0 for a literal
};

// Whether the run's token of that index is a match.
inline bool token_is_match(const token_run& r, int32_t token) {
  return (r.kinds[token >> 6] >> (token & 63)) & 1;
}

// The run's first token, and the one after t; call only while t.token + 1 < r.tokens.
token_at first_token(const token_run& r);
token_at next_token_of(const token_run& r, const token_at& t);

// What a run of tokens adds to the stream.
struct token_counts {
  int64_t tokens;
  int64_t matches;
  int64_t bytes;  // of the tokens themselves, without flag bytes
};

// A point of the stream between two tokens: the tokens, matches and token bytes before it, the
// input position, and whether the token before it is a match.
struct stream_point {
  token_counts before;
  int32_t pos;
  bool after_match;
};

// The stream's length once its tokens end at p.
int64_t stream_length_at(const stream_point& p);

// What a run of tokens leaves of the flag groups at its edges: the bits that it sets in the group
// already open at its start (head), and the group that it opens and leaves open at its end (tail),
// whose byte later runs may still add to. Groups opened and closed inside the run are written by
// it.
struct group_edges {
  bool head_closed;  // the run closes the group open at its start, or starts at a boundary
  uint8_t head_bits;
  bool has_tail;
  uint8_t tail_bits;
  int64_t tail_slot;
};
struct run_edges {
  group_edges tokens;
  group_edges forms;
};

// The edges of no tokens at the stream's start.
constexpr run_edges no_edges() {
  return {{true, 0, false, 0, 0}, {true, 0, false, 0, 0}};
}

// Lays out the run's tokens from `from` on (a token of it, or its end), from the stream point p
// on, which moves past them to the input position end_pos; returns their edges.
run_edges lay_out_tokens(const token_run& r, const token_at& from, int32_t end_pos, uint8_t* out,
                         stream_point* p);

// Joins the edges of the run that follows onto those of the runs before it, and writes the flag
// bytes that it completes.
void fold_edges(run_edges* before, const run_edges& next, uint8_t* out);

// Writes the flag bytes of the groups still open at the stream's end.
void close_edges(const run_edges& all, uint8_t* out);

}  // namespace dozu

#endif
