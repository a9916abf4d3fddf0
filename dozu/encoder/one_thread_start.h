// The one-thread stream from the input's start, laid out until a caller says to stop: the
// parallel call runs it on the calling thread first, and starts threads for the rest only where
// what is left would take longer than starting them.
#ifndef DOZU_ENCODER_ONE_THREAD_START_H
#define DOZU_ENCODER_ONE_THREAD_START_H

#include <cstdint>

#include "dozu/encoder/layout.h"
#include "dozu/encoder/search.h"

namespace dozu {

// Where the one-thread stream stopped: its layout so far, with the groups open at pos, a token
// boundary before the input's end.
struct one_thread_start {
  stream_layout layout;
  int32_t pos;
};

// Asked between stretches, once the position reaches the one it last gave (0 at first): the
// next position to ask at, or a negative count to stop at pos.
using stream_ask = int32_t (*)(void* state, int32_t pos);

// Lays out the one-thread stream of in_len bytes (1 or more, whose largest stream fits a signed
// 32-bit count), on the stack's tables and the given searches, until the input is used up: returns
// its length then. Where ask says to stop first, returns -1 with *start where it stopped.
int32_t compress_until(const uint8_t* in, uint8_t* out, int32_t in_len,
                       const search_table* searches, stream_ask ask, void* ask_state,
                       one_thread_start* start);

}  // namespace dozu

#endif
