// The encoder's choice of match at one position, kept apart from the stream layout.
#ifndef DOZU_MATCH_SEARCH_H
#define DOZU_MATCH_SEARCH_H

#include <cstdint>

struct dozu_match {
  int32_t length;    // capped length; below DOZU_MIN_MATCH means "send a literal"
  int32_t distance;  // 1 to DOZU_FAR_MAX_DISTANCE
};

// Every search below gives the candidate of greatest capped length at pos (pos >= 1), the
// nearest among equals. Far candidates count at most DOZU_FAR_MAX_LENGTH; every length is held
// to min(n - pos, DOZU_ENCODER_MAX_MATCH). They differ only in how they scan the window.
using dozu_match_finder = dozu_match (*)(const uint8_t* in, int32_t pos, int32_t n);

// Portable: builds and runs on any host, either byte order, 32 or 64 bits.
dozu_match find_best_match(const uint8_t* in, int32_t pos, int32_t n);

// x86 only, and only on a processor that has the instructions (see the *_usable checks).
dozu_match find_best_match_sse2(const uint8_t* in, int32_t pos, int32_t n);
dozu_match find_best_match_avx2(const uint8_t* in, int32_t pos, int32_t n);

// The search at pos and, when pos turns out a literal, at pos + 1 from the same window loads.
// has_next tells whether next holds the match at pos + 1.
struct dozu_match_pair {
  dozu_match here;
  dozu_match next;
  bool has_next;
};
using dozu_match_pair_finder = dozu_match_pair (*)(const uint8_t* in, int32_t pos, int32_t n);
dozu_match_pair find_best_match_pair_avx2(const uint8_t* in, int32_t pos, int32_t n);

// How many of the positions pos to pos + dozu_literal_run_width - 1, from pos on, are literals:
// no candidate in their windows agrees on 3 bytes. When fewer than all, the position after them
// has a match. For stretches of data that do not compress: one pass over the window settles
// all of them, in about 30% less time per position than the pair search. Needs
// pos >= DOZU_FAR_MAX_DISTANCE, so that every window is whole, and n - pos >=
// dozu_literal_run_room.
constexpr int32_t dozu_literal_run_width = 6;
constexpr int32_t dozu_literal_run_room = 16;
using dozu_literal_run_counter = int32_t (*)(const uint8_t* in, int32_t pos);
int32_t count_literal_run_avx2(const uint8_t* in, int32_t pos);

// Whether this build has the path and this processor can run it.
bool sse2_search_usable();
bool avx2_search_usable();

#endif
