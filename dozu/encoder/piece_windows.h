// The parallel call's pieces, window by window: an input that comes in pieces is parsed a window
// of pieces at a time on several threads, the settling of the stream's tokens carried from one
// window to the next, and each window's tokens laid out into a stage of the caller's.
#ifndef DOZU_ENCODER_PIECE_WINDOWS_H
#define DOZU_ENCODER_PIECE_WINDOWS_H

#include <cstdint>

#include "dozu/dozu.h"
#include "dozu/encoder/pieces.h"

namespace dozu {

constexpr int32_t window_piece_bytes = 128 << 10;
// How far before its first byte a piece's parse starts, as in the parallel call.
constexpr int32_t window_overlap_bytes = 1024;
// What a window's input holds before its first piece: the first parse's overlap and its history.
constexpr int32_t window_lead_bytes = window_overlap_bytes + DOZU_FAR_MAX_DISTANCE;
// What it holds past its last piece, unless the input ends there: the stream's tokens may end up
// to two longest matches past it (the bridge that passes a piece's last token), and each token
// sees a longest match ahead, with room to spare.
constexpr int32_t window_margin_bytes = 8 << 10;

// The windows' state, in memory of the caller's.
struct piece_windows;

// One window: the input at in, n bytes, whose pieces lie from pieces_start to pieces_end, and the
// stage that its tokens go to: a stream offset o, as the settled point counts it, is out[o].
struct piece_window {
  const uint8_t* in;
  int32_t n;
  int32_t pieces_start;
  int32_t pieces_end;
  uint8_t* out;
};

// The bytes of memory for windows of up to most_pieces pieces on threads threads; the memory's
// address a multiple of DOZU_WORKSPACE_ALIGNMENT.
int64_t piece_windows_bytes(int32_t threads, int32_t most_pieces);

// Starts a stream in the memory: its tokens start at the input's first byte and stream offset 0.
piece_windows* start_piece_windows(void* memory, int32_t threads, int32_t most_pieces);

// Parses the window's pieces on up to the windows' threads, lays their tokens out into the stage
// on from where the stream's tokens end, and joins their flag groups onto all, writing each byte
// that completes. Returns once every thread has ended. The input from where the stream's tokens
// end, less a longest distance, is the window's.
void encode_piece_window(piece_windows* w, const piece_window& window, run_edges* all);

// Where the stream's tokens end: their counts (the stage's offsets follow from them), and the
// position in the last window's input.
stream_point settled_point(const piece_windows* w);

// After the caller drops the first input_shift bytes of the window and the first stage_shift
// bytes of the stage.
void shift_piece_windows(piece_windows* w, int32_t input_shift, int64_t stage_shift);

// The processors that the process may run on.
int32_t threads_available();

}  // namespace dozu

#endif
