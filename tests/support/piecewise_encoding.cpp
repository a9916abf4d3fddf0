/*
 * Drives an encoder through its feed, late-byte and progress calls, rebuilds the stream they hand
 * out and compares it with that of the whole-input call. encode_in_pieces is the core: it takes a
 * started state and reaches the encoder through three function pointers, so one loop serves both
 * encoders. A broken count, guard or offset is reported to GoogleTest and ends the loop with the
 * stream so far; expect_as_whole then compares bytes. The input builders use fixed seeds, so a
 * failing case can be repeated.
 */
#include "tests/support/piecewise_encoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "dozu/encoder/internal_calls.h"
#include "tests/support/fixtures.h"
#include "tests/support/generators.h"
#include "tests/support/test_support.h"

const encoder_calls one_thread_encoder_calls = {dozu_encoder_feed, dozu_encoder_late_byte,
                                                dozu_encoder_progress};
const encoder_calls parallel_encoder_calls = {
    dozu_parallel_encoder_feed, dozu_parallel_encoder_late_byte, dozu_parallel_encoder_progress};

namespace {

// Guard bytes behind each output room: the encoder writes nothing past its room.
constexpr int32_t guard = 64;
constexpr uint8_t guard_value = 0xA5;

// 2 * 131072 = 262144.
constexpr int32_t second_piece_border = 2 * (128 << 10);

// Long inputs whose runs, long matches, far matches at the window's edge and groups of eight
// matches come everywhere, so that what one call lays out ends inside them.
bytes around_borders(uint32_t seed, const std::function<void(bytes*, std::mt19937*)>& add) {
  std::mt19937 rng(seed);
  // Each add has to append something for the loop to end; 400000 is a floor, since the last append
  // may pass it.
  bytes in;
  while (in.size() < 400000) add(&in, &rng);
  return in;
}

}  // namespace

bytes encode_in_pieces(void* state, const encoder_calls& calls, const bytes& input,
                       const size_source& next_in, const size_source& next_room,
                       const state_mover& move) {
  bytes stream;
  const auto length = static_cast<int32_t>(input.size());
  const auto bound = static_cast<int32_t>(dozu_compress_bound(length));
  int32_t at = 0;
  int32_t piece_end = 0;
  int32_t status = DOZU_ENCODER_NEEDS_INPUT;
  bytes room;
  for (int32_t call = 0;; ++call) {
    // An encoder that neither takes nor gives bytes would loop forever. The limit grows with the
    // input and its bound, which leaves room for one-byte pieces and rooms.
    if (call > 8 * (length + bound) + 100) {
      ADD_FAILURE() << "no end after " << call << " calls";
      return stream;
    }
    // A new piece is cut only when the encoder asks for input; a call that ran out of room gets
    // the rest of the same piece. With at = 100, next_in() = 50 and length = 120, the piece ends
    // at 120. The 64-bit sum cannot overflow on a huge next_in().
    if (status == DOZU_ENCODER_NEEDS_INPUT)
      piece_end = static_cast<int32_t>(std::min<int64_t>(length, int64_t{at} + next_in()));
    // The cap keeps a huge next_room() from allocating more than the bound leaves, plus 16 bytes.
    const int32_t room_size =
        std::min(next_room(), bound - static_cast<int32_t>(stream.size()) + 16);
    room.assign(static_cast<size_t>(room_size + guard), guard_value);
    // No valid count is negative, so a feed that leaves either one unset is caught below.
    int32_t used = -7;
    int32_t made = -7;
    status = calls.feed(state, input.data() + at, piece_end - at, &used, piece_end == length,
                        room.data(), room_size, &made);
    if (used < 0 || used > piece_end - at || made < 0 || made > room_size) {
      ADD_FAILURE() << "counts beyond the piece or the room: " << used << ", " << made;
      return stream;
    }
    for (int32_t i = room_size; i < room_size + guard; ++i)
      if (room[static_cast<size_t>(i)] != guard_value) {
        ADD_FAILURE() << "written past the room at " << i - room_size;
        return stream;
      }
    at += used;
    stream.insert(stream.end(), room.begin(), room.begin() + made);
    int64_t offset = -1;
    uint8_t value = 0;
    if (calls.late_byte(state, &offset, &value)) {
      // stream already holds this call's bytes, so made is taken off: with 100 bytes in stream and
      // made = 30, offsets 0 to 69 pass and 70 fails.
      if (offset < 0 || offset >= static_cast<int64_t>(stream.size()) - made) {
        ADD_FAILURE() << "a late byte at " << offset << " of a stream of " << stream.size()
                      << " handed out before this call";
        return stream;
      }
      // The place must still hold the zero handed out for it, which also shows up a second late
      // byte there if the first was not zero.
      EXPECT_EQ(stream[static_cast<size_t>(offset)], 0) << "a late byte's place held " << offset;
      stream[static_cast<size_t>(offset)] = value;
    }
    if (status == DOZU_ENCODER_NEEDS_INPUT && at != piece_end) {
      ADD_FAILURE() << "more input asked for with " << piece_end - at << " bytes of it left";
      return stream;
    }
    int64_t consumed = -1;
    int64_t produced = -1;
    calls.progress(state, &consumed, &produced);
    EXPECT_EQ(consumed, at);
    EXPECT_EQ(produced, static_cast<int64_t>(stream.size()));
    // A status of -1 ends the loop too and fails the check below it.
    if (status == DOZU_ENCODER_DONE || status == -1) break;
    if (move) state = move(state);
  }
  EXPECT_EQ(status, DOZU_ENCODER_DONE);
  return stream;
}

// Rounds up to whole words: 17 bytes give 3 words, 24 bytes. make_unique zeroes them, and size
// stays the number asked for.
state_memory memory_of(int32_t size) {
  return {std::make_unique<uint64_t[]>(static_cast<size_t>(size) / 8 + 1), size};
}

bytes encode_on_windows(int32_t threads, int32_t window_pieces, const bytes& input,
                        const size_source& next_in, const size_source& next_room) {
  state_memory m = memory_of(dozu::parallel_encoder_state_size(threads, window_pieces));
  EXPECT_EQ(dozu::start_parallel_encoder(m.words.get(), m.size, threads, window_pieces), 0);
  return encode_in_pieces(m.words.get(), parallel_encoder_calls, input, next_in, next_room);
}

void expect_as_whole(const bytes& input, const bytes& got, const std::string& what) {
  const bytes want = compress(input);
  ASSERT_EQ(got.size(), want.size()) << what;
  // The sizes are equal here, so reaching got.end() means that all bytes agree.
  const auto differs = std::mismatch(got.begin(), got.end(), want.begin());
  ASSERT_TRUE(differs.first == got.end())
      << what << ": first difference at stream byte " << differs.first - got.begin();
}

void expect_as_whole_split_at_every_byte(const piecewise_encode& encode) {
  for (const encoder_fixture& f : encoder_fixtures()) {
    const auto length = static_cast<int32_t>(f.input.size());
    // Each split is a full encoding for each room: 200 bytes already take 201 * 2 = 402 of them.
    if (length > 200) continue;
    for (int32_t split = 0; split <= length; ++split)
      for (int32_t room : {1, at_once})
        expect_as_whole(f.input, encode(f.input, split_at(split), fixed_sizes(room)),
                        f.name + ", split at " + std::to_string(split));
  }
}

std::vector<named_input> piece_border_inputs() {
  std::vector<named_input> cases = {
      {"one run of zeros", bytes(300000, 0)},
      {"a seven-byte pattern", periodic(7, 300000, 5)},
      {"runs across every border",
       around_borders(6,
                      [](bytes* in, std::mt19937* rng) {
                        const bytes noise = random_bytes(1 + (*rng)() % 5000, 256, rng);
                        in->insert(in->end(), noise.begin(), noise.end());
                        in->insert(in->end(), 1 + (*rng)() % 9000, static_cast<uint8_t>((*rng)()));
                      })},
      {"copies from the window's far edge",
       around_borders(7,
                      [](bytes* in, std::mt19937* rng) {
                        const bytes noise = random_bytes(1 + (*rng)() % 3000, 256, rng);
                        in->insert(in->end(), noise.begin(), noise.end());
                        // A copy can reach back this far only once that much is written. Copy
                        // lengths run from 3 to 62, past the 34 that one far match covers.
                        if (in->size() > DOZU_FAR_MAX_DISTANCE)
                          append_copy(in, DOZU_FAR_MAX_DISTANCE - (*rng)() % 3, 3 + (*rng)() % 60);
                      })},
      {"matches alone for long stretches",
       around_borders(8,
                      [](bytes* in, std::mt19937* rng) {
                        // Four byte values make only 64 different three-byte strings, so after a
                        // short start nearly every position has a match close behind it.
                        const bytes noise = random_bytes(40, 4, rng);
                        in->insert(in->end(), noise.begin(), noise.end());
                      })},
  };
  // A run whose longest matches start in the last bytes before 256 KiB (random bytes before it,
  // which are literals, put it there): each needs a longest match's reach past what a call or a
  // piece lays out.
  for (int32_t before : {1, 2, 3, 9, 40}) {
    // Values 0 to 254 become 1 to 255 in the next step, so no zero precedes the run and it starts
    // exactly `before` bytes ahead of the border.
    bytes in = random_bytes(second_piece_border - before, 255, static_cast<uint32_t>(before));
    for (uint8_t& b : in) ++b;
    in.insert(in.end(), 3 * DOZU_ENCODER_MAX_MATCH, 0);
    const bytes tail = random_bytes(1000, 256, 12u);
    in.insert(in.end(), tail.begin(), tail.end());
    cases.push_back({"a run starting just before the second border", in});
  }
  return cases;
}
