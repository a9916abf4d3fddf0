// The encoder's choice of match at one position, kept apart from the stream layout.
#ifndef DOZU_ENCODER_SEARCH_H
#define DOZU_ENCODER_SEARCH_H

#include <cstdint>

namespace dozu {

struct match {
  int32_t length;    // capped length; below DOZU_MIN_MATCH means "send a literal"
  int32_t distance;  // 1 to DOZU_FAR_MAX_DISTANCE
};

// The answer that sends a literal.
constexpr match literal_token = {0, 0};

// The search at pos and, when pos turns out a literal, at pos + 1 from the same window loads.
// has_next tells whether next holds the match at pos + 1.
struct match_pair {
  match here;
  match next;
  bool has_next;
};

// How many of the positions pos to pos + literal_run_width - 1, from pos on, are literals: no
// candidate in their windows agrees on 3 bytes. When fewer than all, the position after them
// has a match. For stretches of data that do not compress: one pass over the window settles
// all of them, in less time per position than the pair search. Needs
// pos >= DOZU_FAR_MAX_DISTANCE, so that every window is whole, and n - pos >= literal_run_room.
constexpr int32_t literal_run_width = 6;
constexpr int32_t literal_run_room = 16;

struct match_scan;
struct trigram_chain;

// The searches of one path. Each gives the candidate of greatest capped length at pos
// (pos >= 1), the nearest among equals. Far candidates count at most DOZU_FAR_MAX_LENGTH; every
// length is held to min(n - pos, DOZU_ENCODER_MAX_MATCH). The paths differ only in how they
// scan the window, and give the same answers.
struct search_table {
  match (*single)(const uint8_t* in, int32_t pos, int32_t n);
  match_pair (*pair)(const uint8_t* in, int32_t pos, int32_t n);
  int32_t (*literal_run)(const uint8_t* in, int32_t pos, int32_t n);
  // The single search's scan of the candidates from top down, for a search that has weighed
  // every candidate above top into s by other means.
  void (*below)(match_scan* s, int32_t top);
  // How many positions from pos on, up to count, the trigram chain proves literals, each linked
  // into it as it is proven; the first with a candidate is left unlinked. Needs what
  // prove_and_link (chain.h) needs.
  int32_t (*prove_literals)(trigram_chain* c, const uint8_t* in, int32_t pos, int32_t count);
  // The steps that a walk of the long chain (chain.h) may take on average for the long chain to
  // pay: what it spares is this path's block scans of dense windows, which cost more the fewer
  // lanes a path compares at once.
  int32_t long_walk_budget;
};

}  // namespace dozu

#endif
