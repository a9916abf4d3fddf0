// The decoder on an arbitrary stream and capacity, on every path that this build and processor
// have: the result is -1 or within the capacity, it touches nothing outside its two buffers, it
// agrees with the byte-at-a-time decoder, and a smaller capacity gives a prefix of the output.
// The decoder in pieces gives the same result and bytes, with the sizes of its stream pieces and
// output rooms taken from the stream's own bytes.
// Input: two bytes of capacity (least significant first), then the stream.
#include <algorithm>
#include <cstring>

#include "dozu/decoder/fast_paths.h"
#include "dozu/dozu.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/oracle_decoder.h"

namespace {

constexpr size_t capacity_bytes = 2;

int32_t decode(const dozu::decoder_path& path, const guarded_block& stream,
               const guarded_block& out) {
  return dozu::decompress_on_path(path, stream.data, stream.size, out.data, out.size);
}

void check_path(const dozu::decoder_path& path, const guarded_block& stream, int32_t capacity) {
  const guarded_block out = guarded_alloc(capacity);
  const int32_t result = decode(path, stream, out);
  fuzz_check(result == -1 || (result >= 0 && result <= capacity), "result within the capacity");
  if (stream.size == 0 || capacity == 0) fuzz_check(result == 0, "nothing to decode gives 0");

  // The wide copies may leave scratch past the result, so only the counted bytes are compared.
  const guarded_block plain = guarded_alloc(capacity);
  fuzz_check(oracle_decompress(stream.data, stream.size, plain.data, plain.size) == result,
             "the byte loop's result");
  fuzz_check(result <= 0 || std::memcmp(plain.data, out.data, static_cast<size_t>(result)) == 0,
             "the byte loop's bytes");
  guarded_free(plain);

  // Again with the guard page in front, for a match that reaches back before the output.
  const guarded_block front_guarded = guarded_alloc_guard_before(capacity);
  fuzz_check(decode(path, stream, front_guarded) == result, "the same result in another buffer");
  fuzz_check(
      result <= 0 || std::memcmp(front_guarded.data, out.data, static_cast<size_t>(result)) == 0,
      "the same bytes in another buffer");
  guarded_free(front_guarded);

  // Decoding stops when the output is full, so one byte less of room gives one byte less.
  if (result > 1) {
    const guarded_block shorter = guarded_alloc(result - 1);
    fuzz_check(decode(path, stream, shorter) == result - 1, "a smaller capacity is filled");
    fuzz_check(std::memcmp(shorter.data, out.data, static_cast<size_t>(result - 1)) == 0,
               "a smaller capacity gives a prefix");
    guarded_free(shorter);
  }
  guarded_free(out);
}

// Sizes of pieces and rooms, from 0 up to most, drawn from the stream's bytes in turn.
struct piece_sizes {
  const guarded_block& stream;
  int32_t next;
  int32_t take(int32_t most) {
    if (stream.size == 0) return most;
    return stream.data[next++ % stream.size] % (most + 1);
  }
};

constexpr int32_t most_piece = 40;
constexpr int32_t most_room = 80;

void check_pieces(const guarded_block& stream, int32_t capacity) {
  const guarded_block whole = guarded_alloc(capacity);
  const int32_t want = oracle_decompress(stream.data, stream.size, whole.data, whole.size);
  alignas(DOZU_WORKSPACE_ALIGNMENT) uint8_t state[DOZU_DECODER_STATE_SIZE];
  fuzz_check(dozu_decoder_init(state, sizeof state, capacity) == 0, "a state of the stated size");
  // Each room ends at the guard page, so a write past it faults.
  const guarded_block room = guarded_alloc(most_room);
  piece_sizes sizes{stream, 0};
  int32_t at = 0;
  int32_t made_so_far = 0;
  int32_t piece_end = 0;
  int32_t status = DOZU_DECODER_NEEDS_INPUT;
  for (;;) {
    if (status == DOZU_DECODER_NEEDS_INPUT) {
      if (at == stream.size) break;
      piece_end = std::min(stream.size, at + 1 + sizes.take(most_piece));
    }
    const int32_t room_size = 1 + sizes.take(most_room - 1);
    uint8_t* const out = room.data + (most_room - room_size);
    int32_t used = 0;
    int32_t made = 0;
    status =
        dozu_decoder_feed(state, stream.data + at, piece_end - at, &used, out, room_size, &made);
    fuzz_check(used >= 0 && used <= piece_end - at && made >= 0 && made <= room_size,
               "counts within the piece and the room");
    fuzz_check(made_so_far + made <= capacity, "output within the capacity");
    fuzz_check(
        made == 0 || std::memcmp(out, whole.data + made_so_far, static_cast<size_t>(made)) == 0,
        "the whole call's bytes");
    fuzz_check(status != DOZU_DECODER_NEEDS_ROOM || made == room_size, "room asked for when full");
    at += used;
    made_so_far += made;
    if (status == DOZU_DECODER_DONE || status == -1) break;
  }
  fuzz_check(dozu_decoder_result(state) == want, "the whole call's result");
  guarded_free(room);
  guarded_free(whole);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < capacity_bytes) return 0;
  const int32_t capacity = data[0] | data[1] << 8;
  const guarded_block stream =
      guarded_copy(data + capacity_bytes, fuzz_size(size - capacity_bytes));
  for (const dozu::decoder_path& path : dozu::decoder_paths())
    if (dozu::decoder_path_available(path)) check_path(path, stream, capacity);
  check_pieces(stream, capacity);
  guarded_free(stream);
  return 0;
}
