// Compress, then decompress on every decoder path with a capacity of the input's length: the
// input comes back. The
// stream fits n + ceil(n/8) + 1 bytes and is laid out as the encoder must (it never ends in a
// flag byte), and the size-limited encoder refuses any limit below it without writing past it.
// Both encoders in pieces, on one thread and on several, give the same stream, with the sizes of
// its input pieces and output rooms taken from the input's own bytes. Input: the bytes to compress.
#include <algorithm>
#include <cstring>

#include "dozu/decoder/fast_paths.h"
#include "dozu/dozu.h"
#include "dozu/encoder/internal_calls.h"
#include "fuzz/fuzz_support.h"

namespace {

// A limit below the stream's length, taken from the input so that runs try every cut.
int32_t cut_below(const uint8_t* data, int32_t n, int32_t stream_length) {
  const uint32_t mix = static_cast<uint32_t>(n) * 2654435761u ^ data[n / 2] ^ data[n - 1] << 8;
  return static_cast<int32_t>(mix % static_cast<uint32_t>(stream_length));
}

void check_limited(const guarded_block& in, const uint8_t* full, int32_t stream_length) {
  const int32_t cut = cut_below(in.data, in.size, stream_length);
  const guarded_block room = guarded_alloc(cut);
  fuzz_check(dozu::compress_limited(in.data, room.data, in.size, cut) == -1,
             "a limit below the stream is refused");
  guarded_free(room);
  const guarded_block exact = guarded_alloc(stream_length);
  fuzz_check(dozu::compress_limited(in.data, exact.data, in.size, stream_length) == stream_length,
             "a limit of the stream's length is enough");
  fuzz_check(std::memcmp(exact.data, full, static_cast<size_t>(stream_length)) == 0,
             "the limited encoder writes the same stream");
  guarded_free(exact);
}

constexpr int32_t most_piece = 40;
constexpr int32_t most_room = 80;

// Sizes from 1 up to most, from the input's bytes in turn.
int32_t next_size(const guarded_block& in, int32_t* next, int32_t most) {
  if (in.size == 0) return most;
  return 1 + in.data[(*next)++ % in.size] % most;
}

// The calls of an encoder in pieces, on one thread or on several.
struct encoder_calls {
  decltype(&dozu_encoder_feed) feed;
  decltype(&dozu_encoder_late_byte) late_byte;
};

void check_pieces(const guarded_block& in, const uint8_t* full, int32_t stream_length, void* state,
                  const encoder_calls& calls) {
  // The stream as it comes, each late byte put in place; each room ends at the guard page.
  const guarded_block stream = guarded_alloc(stream_length);
  const guarded_block room = guarded_alloc(most_room);
  int32_t next = 0;
  int32_t at = 0;
  int32_t made_so_far = 0;
  int32_t piece_end = 0;
  int32_t status = DOZU_ENCODER_NEEDS_INPUT;
  while (status != DOZU_ENCODER_DONE) {
    if (status == DOZU_ENCODER_NEEDS_INPUT)
      piece_end = std::min(in.size, at + next_size(in, &next, most_piece));
    const int32_t room_size = next_size(in, &next, most_room);
    uint8_t* const out = room.data + (most_room - room_size);
    int32_t used = 0;
    int32_t made = 0;
    status = calls.feed(state, in.data + at, piece_end - at, &used, piece_end == in.size, out,
                        room_size, &made);
    fuzz_check(status != -1, "every input is encoded");
    fuzz_check(used >= 0 && used <= piece_end - at && made >= 0 && made <= room_size,
               "counts within the piece and the room");
    fuzz_check(made_so_far + made <= stream_length, "no longer than the whole call's stream");
    std::memcpy(stream.data + made_so_far, out, static_cast<size_t>(made));
    at += used;
    made_so_far += made;
    int64_t offset = 0;
    uint8_t value = 0;
    if (calls.late_byte(state, &offset, &value)) {
      fuzz_check(offset >= 0 && offset < made_so_far - made, "a late byte handed out before");
      stream.data[offset] = value;
    }
  }
  fuzz_check(made_so_far == stream_length, "the whole call's length");
  fuzz_check(
      stream_length == 0 || std::memcmp(stream.data, full, static_cast<size_t>(stream_length)) == 0,
      "the whole call's stream");
  guarded_free(room);
  guarded_free(stream);
}

// Both encoders in pieces; the one on threads with windows of one piece, as many as the input has.
void check_both_in_pieces(const guarded_block& in, const uint8_t* full, int32_t stream_length) {
  alignas(DOZU_WORKSPACE_ALIGNMENT) static uint8_t state[DOZU_ENCODER_STATE_SIZE];
  fuzz_check(dozu_encoder_init(state, sizeof state) == 0, "a state of the stated size");
  check_pieces(in, full, stream_length, state, {dozu_encoder_feed, dozu_encoder_late_byte});
  constexpr int32_t threads = 2;
  static const int32_t size = dozu::parallel_encoder_state_size(threads, 1);
  static uint64_t* const on_threads = new uint64_t[static_cast<size_t>(size) / 8 + 1];
  fuzz_check(dozu::start_parallel_encoder(on_threads, size, threads, 1) == 0,
             "a state on threads of the stated size");
  check_pieces(in, full, stream_length, on_threads,
               {dozu_parallel_encoder_feed, dozu_parallel_encoder_late_byte});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const guarded_block in = guarded_copy(data, fuzz_size(size));
  const int32_t n = in.size;
  const int64_t bound = dozu_compress_bound(n);
  fuzz_check(bound == (n == 0 ? 0 : n + (n + 7) / 8 + 1), "the bound is n + ceil(n/8) + 1");
  const guarded_block stream = guarded_alloc(static_cast<int32_t>(bound));

  const int32_t m = da_dazu_compress(in.data, stream.data, n);
  if (n == 0) {
    fuzz_check(m == 0, "an empty input gives an empty stream");
  } else {
    fuzz_check(m >= 3 && m <= bound, "the stream length lies within 3 and the bound");
    fuzz_check(encoder_stream_output_length(stream.data, m) == n,
               "the stream is laid out as the encoder must and covers the input");
    for (const dozu::decoder_path& path : dozu::decoder_paths()) {
      if (!dozu::decoder_path_available(path)) continue;
      const guarded_block back = guarded_alloc(n);
      fuzz_check(dozu::decompress_on_path(path, stream.data, m, back.data, n) == n,
                 "the decoder returns n");
      fuzz_check(std::memcmp(back.data, in.data, static_cast<size_t>(n)) == 0,
                 "the decoder gives the input back");
      guarded_free(back);
    }
    check_limited(in, stream.data, m);
  }
  check_both_in_pieces(in, stream.data, m);
  guarded_free(stream);
  guarded_free(in);
  return 0;
}
