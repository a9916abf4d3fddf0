// A piece of the parallel parse: its tokens as compact entries, and how a run of entries is laid
// out at any point of the stream, apart from the entries before it. Where each flag byte stands
// follows from how many tokens and matches come before, so runs laid out side by side give the
// stream of one layout; only a flag group cut by a run's edge is left to the edges' fold.
#ifndef DOZU_ENCODER_PIECES_H
#define DOZU_ENCODER_PIECES_H

#include <cstdint>

#include "dozu/dozu.h"
#include "dozu/encoder/chain.h"
#include "dozu/encoder/search.h"

namespace dozu {

// A token: a match as its length and distance, or a stretch of literals as their count with a
// distance of 0.
using token_entry = uint32_t;
constexpr int32_t entry_distance_bits = 12;
static_assert(DOZU_FAR_MAX_DISTANCE < (1 << entry_distance_bits));

constexpr token_entry entry_of(int32_t length, int32_t distance) {
  return static_cast<uint32_t>(length) << entry_distance_bits | static_cast<uint32_t>(distance);
}
constexpr int32_t entry_length(token_entry e) {
  return static_cast<int32_t>(e >> entry_distance_bits);
}
constexpr int32_t entry_distance(token_entry e) {
  return static_cast<int32_t>(e & ((1u << entry_distance_bits) - 1));
}
constexpr bool entry_is_match(token_entry e) {
  return entry_distance(e) != 0;
}

// The most bytes a piece and its overlap may take: a stretch of them must fit beside the distance.
constexpr int32_t most_parse_bytes = 1 << 19;
static_assert(int64_t{most_parse_bytes} < (int64_t{1} << (32 - entry_distance_bits)));

// Each entry but a stretch covers 3 bytes or more, and stretches stand between matches, so a
// parse of b bytes, its last token reaching a longest match past them, needs no more entries.
constexpr int32_t entries_for(int32_t parse_bytes) {
  return (parse_bytes + DOZU_ENCODER_MAX_MATCH) / 2 + 2;
}

// What a run of tokens adds to the stream.
struct token_counts {
  int64_t tokens;
  int64_t matches;
  int64_t bytes;  // of the tokens themselves, without flag bytes
};

// The tokens of one parse, from parse_start to parse_end.
struct piece_tokens {
  int32_t parse_start;
  int32_t parse_end;  // where its last token ends: at or past the piece's last byte
  int32_t count;
  token_entry* entries;
  token_counts totals;  // of all its entries
};

// Parses [start, end) of the input, from start as if it were a token boundary, on into the token
// that holds end - 1, into p's entries (entries_for(end - start) of them), on the chain's
// chain_entries(head_bits) entries.
void parse_piece(const uint8_t* in, int32_t n, int32_t start, int32_t end,
                 const search_table* searches, chain_position* chain, int32_t head_bits,
                 piece_tokens* p);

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

// Lays out count entries, less the first skip literals of the first one (a stretch), from the
// stream point p on, which moves past them; returns their edges.
run_edges lay_out_entries(const uint8_t* in, uint8_t* out, const token_entry* entries,
                          int32_t count, int32_t skip, stream_point* p);

// Joins the edges of the run that follows onto those of the runs before it, and writes the flag
// bytes that it completes.
void fold_edges(run_edges* before, const run_edges& next, uint8_t* out);

// Writes the flag bytes of the groups still open at the stream's end.
void close_edges(const run_edges& all, uint8_t* out);

}  // namespace dozu

#endif
