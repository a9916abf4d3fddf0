// Encoding in pieces through a set of calls, against the whole-input call: the stream that the
// calls hand out with each late byte put in place, and the check that it is the whole call's.
#ifndef TESTS_SUPPORT_PIECEWISE_ENCODING_H
#define TESTS_SUPPORT_PIECEWISE_ENCODING_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dozu/dozu.h"
#include "tests/support/bytes.h"
#include "tests/support/piece_sizes.h"

// The calls of one encoder in pieces, on a state that the caller has started.
struct encoder_calls {
  decltype(&dozu_encoder_feed) feed;
  decltype(&dozu_encoder_late_byte) late_byte;
  decltype(&dozu_encoder_progress) progress;
};

extern const encoder_calls one_thread_encoder_calls;
extern const encoder_calls parallel_encoder_calls;

// A state's memory, aligned as the calls ask.
struct state_memory {
  std::unique_ptr<uint64_t[]> words;
  int32_t size;
};

state_memory memory_of(int32_t size);

// encode_in_pieces on the encoder on threads, with windows of window_pieces pieces of 128 KiB in
// all, so that small inputs cross many of them.
bytes encode_on_windows(int32_t threads, int32_t window_pieces, const bytes& input,
                        const size_source& next_in, const size_source& next_room);

// Where the caller keeps a state after a call: the state's new place, its old one left behind.
using state_mover = std::function<void*(void* state)>;

// Feeds `input` in pieces of next_in() bytes with rooms of next_room() bytes until the encoding
// is done, putting each late byte in its place; the stream, or what came of it before a fault.
// With a mover, the state moves after each call.
bytes encode_in_pieces(void* state, const encoder_calls& calls, const bytes& input,
                       const size_source& next_in, const size_source& next_room,
                       const state_mover& move = nullptr);

// Fails unless got is da_dazu_compress's stream of input.
void expect_as_whole(const bytes& input, const bytes& got, const std::string& what);

// An encoding in pieces of an input, with the sizes of its pieces and of its rooms.
using piecewise_encode =
    std::function<bytes(const bytes& input, const size_source& in, const size_source& room)>;

// The short fixture inputs split in two at every byte, the stream taken whole or a byte at a
// time, each the whole call's stream.
void expect_as_whole_split_at_every_byte(const piecewise_encode& encode);

struct named_input {
  std::string name;
  bytes input;
};

// Inputs whose runs, long matches, far matches at the window's edge and groups of eight matches
// straddle the borders of pieces of 128 KiB.
std::vector<named_input> piece_border_inputs();

#endif
