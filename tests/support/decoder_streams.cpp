// Hand-made token streams that lead a decoder through every kind of token and group, and
// inputs in which the encoder finds matches of every kind.
#include "tests/support/decoder_streams.h"

#include <algorithm>

#include "dozu/common/match_form.h"
#include "dozu/dozu.h"
#include "tests/support/generators.h"

int32_t decoded_size(const stream_writer& w) {
  return static_cast<int32_t>(w.decoded);
}

void literals(stream_writer* w, int count, uint32_t seed) {
  std::mt19937 rng(seed);
  for (int i = 0; i < count; ++i) write_literal(w, static_cast<uint8_t>(rng()));
}

void zero_literals(stream_writer* w, int count) {
  for (int i = 0; i < count; ++i) write_literal(w, 0);
}

std::vector<stream_case> stream_cases() {
  return {
      {"near matches of every distance and short length",
       [](stream_writer* w) {
         literals(w, 16, 1);
         for (int d = 1; d <= 16; ++d)
           for (int l = 3; l <= 70; ++l) write_near_match(w, d, l);
         literals(w, 40, 2);
       }},
      {"longest near match at every distance",
       [](stream_writer* w) {
         literals(w, 16, 3);
         for (int d = 1; d <= 16; ++d) {
           write_near_match(w, d, DOZU_NEAR_MAX_LENGTH);
           write_literal(w, static_cast<uint8_t>(d));
         }
         literals(w, 40, 4);
       }},
      {"far matches of every length near the chunk distance",
       [](stream_writer* w) {
         literals(w, 100, 5);
         for (int d = 17; d <= 40; ++d)
           for (int l = 3; l <= 34; ++l) write_far_match(w, d, l);
         literals(w, 40, 6);
       }},
      {"far matches at the largest distance",
       [](stream_writer* w) {
         literals(w, DOZU_FAR_MAX_DISTANCE, 7);
         for (int i = 0; i < 300; ++i)
           write_far_match(w, DOZU_FAR_MAX_DISTANCE - i % 5, 3 + i % 32);
         literals(w, 40, 8);
       }},
      {"far matches of every first byte",
       [](stream_writer* w) {
         literals(w, DOZU_FAR_MAX_DISTANCE, 28);
         // The first byte holds the length and the distance's high bits: every value of it, each
         // with another second byte, and a literal between, so each stands at another place.
         for (int first = 0; first < 256; ++first) {
           const dozu::match_fields m = dozu::far_match_fields(
               static_cast<uint8_t>(first), static_cast<uint8_t>(first * 73 + 5));
           write_far_match(w, m.distance, m.length);
           literals(w, first % 3, static_cast<uint32_t>(1000 + first));
         }
         literals(w, 40, 29);
       }},
      {"literal runs of every length between matches",
       [](stream_writer* w) {
         literals(w, 20, 9);
         for (int run = 0; run <= 17; ++run)
           for (int k = 0; k < 9; ++k) {
             literals(w, run, static_cast<uint32_t>(run * 9 + k));
             write_far_match(w, 17 + k, 3 + run);
           }
         literals(w, 40, 10);
       }},
      {"all-match groups, the 8th match also the 8th token",
       [](stream_writer* w) {
         literals(w, 1, 11);
         for (int i = 0; i < 400; ++i) write_near_match(w, 1, 3 + i % 5);
         literals(w, 40, 12);
       }},
      {"seven matches and a literal in every group, form bytes mid-group",
       [](stream_writer* w) {
         literals(w, 40, 17);
         for (int g = 0; g < 60; ++g) {
           for (int k = 0; k < 7; ++k) write_far_match(w, 17 + g, 3 + k);
           write_literal(w, static_cast<uint8_t>(g));
         }
       }},
      {"runs of all-literal groups of every count between matches",
       [](stream_writer* w) {
         literals(w, 40, 18);
         // Seven literals and a match fill a group, so the literals after it fill whole groups.
         for (int run = 0; run <= 5; ++run)
           for (int k = 0; k < 3; ++k) {
             literals(w, 7, static_cast<uint32_t>(run * 3 + k));
             write_far_match(w, 17 + run, 3 + k);
             literals(w, run * DOZU_TOKENS_PER_FLAG_BYTE, static_cast<uint32_t>(100 + run));
           }
         literals(w, 200, 19);
       }},
      {"all-literal groups after eight matches that used up the form flags",
       [](stream_writer* w) {
         literals(w, 8, 20);
         // Eight matches fill a group and their form-flag byte alike: the next form-flag byte
         // stands after the token-flag byte of the first literal group.
         for (int run = 1; run <= 4; ++run) {
           for (int k = 0; k < DOZU_TOKENS_PER_FLAG_BYTE; ++k) write_near_match(w, 1 + k, 3 + run);
           literals(w, run * DOZU_TOKENS_PER_FLAG_BYTE, static_cast<uint32_t>(200 + run));
           for (int k = 0; k < DOZU_TOKENS_PER_FLAG_BYTE; ++k) write_far_match(w, 17 + k, 3 + k);
         }
         literals(w, 40, 21);
       }},
      {"long runs of all-literal groups of every count, then a match at every place",
       [](stream_writer* w) {
         literals(w, 40, 22);
         // The fast paths take several groups of literals a step: a run of any count ends in a
         // group whose match stands at any of its eight places, and that group, with groups of
         // literals behind it, may be any group of a step.
         for (int run = 0; run <= 40; ++run) {
           const int place = run % DOZU_TOKENS_PER_FLAG_BYTE;
           literals(w, 7, static_cast<uint32_t>(300 + run));
           write_far_match(w, 17 + run, 3 + run % 32);
           literals(w, run * DOZU_TOKENS_PER_FLAG_BYTE, static_cast<uint32_t>(400 + run));
           literals(w, place, static_cast<uint32_t>(500 + run));
           write_near_match(w, 1 + run % 16, 3 + run);
           literals(w, 7 - place, static_cast<uint32_t>(600 + run));
           literals(w, run * 3 % 11 * DOZU_TOKENS_PER_FLAG_BYTE, static_cast<uint32_t>(700 + run));
         }
         literals(w, 40, 23);
       }},
      {"a group with a match at every place, before groups of zero bytes",
       [](stream_writer* w) {
         literals(w, 40, 26);
         // A group with a match is longer than one of literals, so behind it the bytes where a
         // step of literal groups would see flag bytes are zero literals: only the flag byte of
         // the group itself tells it from a group of literals.
         for (int run = 0; run <= 24; ++run) {
           const int place = run % DOZU_TOKENS_PER_FLAG_BYTE;
           literals(w, 7, static_cast<uint32_t>(800 + run));
           write_far_match(w, 17 + run, 3 + run % 32);
           literals(w, run * DOZU_TOKENS_PER_FLAG_BYTE, static_cast<uint32_t>(900 + run));
           zero_literals(w, place);
           write_near_match(w, 2 + run % 15, 3 + run);
           zero_literals(w, 7 - place + run % 11 * DOZU_TOKENS_PER_FLAG_BYTE);
         }
         literals(w, 40, 27);
       }},
      {"a stream that ends in a long run of all-literal groups",
       [](stream_writer* w) {
         literals(w, 7, 24);
         write_near_match(w, 3, 40);
         literals(w, 300 * DOZU_TOKENS_PER_FLAG_BYTE, 25);
       }},
      {"seven literals and a match after eight matches, at the stream's end",
       [](stream_writer* w) {
         literals(w, 40, 28);
         // The last group has both flag bytes, then seven literals and a match: cut in that
         // match, it ends the stream one byte before a loop that took the group whole would read.
         for (int k = 0; k < DOZU_TOKENS_PER_FLAG_BYTE; ++k) write_near_match(w, 1 + k, 3 + k);
         literals(w, 7, 29);
         write_near_match(w, 5, 100);
       }},
      {"bad distance deep in the stream",
       [](stream_writer* w) {
         literals(w, 700, 13);
         write_far_match(w, 701, 10);
         literals(w, 100, 14);
       }},
      {"bad distance after a long match",
       [](stream_writer* w) {
         literals(w, 5, 15);
         write_near_match(w, 5, 1500);
         write_far_match(w, 2064, 5);
         literals(w, 100, 16);
       }},
  };
}

void PrintTo(const stream_case& c, std::ostream* os) {
  *os << c.name;
}

bytes random_input(std::mt19937* rng, int size) {
  bytes in;
  const int alphabet = 2 + static_cast<int>((*rng)() % 60);
  while (static_cast<int>(in.size()) < size) {
    const uint32_t kind = (*rng)() % 4;
    if (kind == 0 || in.size() < 20) {
      const int n = 1 + static_cast<int>((*rng)() % 20);
      for (int i = 0; i < n; ++i) in.push_back(static_cast<uint8_t>('a' + (*rng)() % alphabet));
    } else if (kind == 1) {
      in.insert(in.end(), 1 + (*rng)() % 300, static_cast<uint8_t>((*rng)()));
    } else {
      const size_t back = 1 + (*rng)() % std::min<size_t>(in.size(), 3000);
      const size_t n = 3 + (*rng)() % 80;
      for (size_t i = 0; i < n; ++i) in.push_back(in[in.size() - back]);
    }
  }
  in.resize(static_cast<size_t>(size));
  return in;
}

bytes damaged_stream(std::mt19937* rng, bool noise) {
  bytes stream;
  if (noise) {
    stream.resize((*rng)() % 3000);
    for (uint8_t& b : stream) b = static_cast<uint8_t>((*rng)());
    return stream;
  }
  stream = random_valid_stream(rng, 50 + static_cast<int>((*rng)() % 400)).stream;
  for (int k = 1 + static_cast<int>((*rng)() % 4); k > 0; --k)
    stream[(*rng)() % stream.size()] ^= static_cast<uint8_t>(1 + (*rng)() % 255);
  stream.resize((*rng)() % (stream.size() + 1));
  return stream;
}
