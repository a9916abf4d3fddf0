// The decoder in pieces against the whole-stream call: the same result and the same bytes
// whatever the sizes of the stream's pieces and of the output room, on hand-made, fixture,
// encoder, cut and damaged streams, on every path of the fast loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "dozu/decoder/streaming.h"
#include "dozu/dozu.h"
#include "tests/support/decoder_paths.h"
#include "tests/support/decoder_streams.h"
#include "tests/support/fixtures.h"
#include "tests/support/guarded_block.h"
#include "tests/support/piece_sizes.h"
#include "tests/support/test_support.h"

namespace {

struct pieced {
  int32_t result;
  bytes output;
};

// Guard bytes behind each output room: the decoder may use its room as scratch, never more.
constexpr int32_t guard = 64;
constexpr uint8_t guard_value = 0xA5;

struct decoder_state_block {
  alignas(DOZU_WORKSPACE_ALIGNMENT) uint8_t bytes[DOZU_DECODER_STATE_SIZE];
};

// Feeds `stream` in pieces of next_in() bytes with rooms of next_room() bytes, until the decoding
// is done or failed, or the stream is used up. Each piece ends at an inaccessible page, so that a
// read past it faults.
pieced decode_in_pieces(const dozu::decoder_path& path, const bytes& stream, int32_t cap,
                        const size_source& next_in, const size_source& next_room) {
  decoder_state_block state;
  EXPECT_EQ(dozu_decoder_init(state.bytes, sizeof state.bytes, cap), 0);
  pieced got{0, {}};
  const auto length = static_cast<int32_t>(stream.size());
  const guarded_block pieces = guarded_alloc(length);
  uint8_t* piece = pieces.data;
  int32_t at = 0;
  int32_t piece_end = 0;
  int64_t consumed = 0;
  int32_t status = DOZU_DECODER_NEEDS_INPUT;
  bytes room;
  for (;;) {
    if (status == DOZU_DECODER_NEEDS_INPUT) {
      if (at == length) break;
      piece_end = std::min(length, at + next_in());
      // The piece's bytes from `at` on, flush against the guard; piece stands for stream.
      piece = pieces.data + (length - piece_end);
      std::memcpy(piece + at, stream.data() + at, static_cast<size_t>(piece_end - at));
    }
    // Room past the capacity is never used: a little of it stands for any amount.
    const int32_t room_size =
        std::min(next_room(), std::max(0, cap) - static_cast<int32_t>(got.output.size()) + 16);
    room.assign(static_cast<size_t>(room_size + guard), guard_value);
    int32_t used = -7;
    int32_t made = -7;
    status = dozu::decoder_feed_on_path(path, state.bytes, piece + at, piece_end - at, &used,
                                        room.data(), room_size, &made);
    EXPECT_TRUE(used >= 0 && used <= piece_end - at) << used;
    EXPECT_TRUE(made >= 0 && made <= room_size) << made;
    for (int32_t i = room_size; i < room_size + guard; ++i)
      if (room[static_cast<size_t>(i)] != guard_value) {
        ADD_FAILURE() << "written past the room at " << i - room_size;
        guarded_free(pieces);
        return got;
      }
    at += used;
    consumed += used;
    got.output.insert(got.output.end(), room.begin(), room.begin() + made);
    if (status == DOZU_DECODER_NEEDS_INPUT) {
      EXPECT_EQ(at, piece_end);
    }
    if (status == DOZU_DECODER_NEEDS_ROOM && made != room_size) {
      ADD_FAILURE() << "more room asked for with " << room_size - made << " bytes of it left";
      guarded_free(pieces);
      return got;
    }
    int64_t progress_in = -1;
    int64_t progress_out = -1;
    dozu_decoder_progress(state.bytes, &progress_in, &progress_out);
    EXPECT_EQ(progress_in, consumed);
    EXPECT_EQ(progress_out, static_cast<int64_t>(got.output.size()));
    if (status == DOZU_DECODER_DONE || status == -1) break;
  }
  got.result = dozu_decoder_result(state.bytes);
  guarded_free(pieces);
  return got;
}

// The same result as one call on the whole stream, and the same bytes: those counted, or where
// the stream fails those before the failing match, which a capacity one byte larger reaches.
void expect_as_whole(const bytes& stream, int32_t cap, const pieced& got, const std::string& what) {
  const auto length = static_cast<int32_t>(stream.size());
  bytes whole(static_cast<size_t>(cap) + 1);
  const int32_t want = da_dazu_decompress(stream.data(), length, whole.data(), cap);
  ASSERT_EQ(got.result, want) << what << ", cap " << cap;
  const auto kept = static_cast<int32_t>(got.output.size());
  if (want >= 0) {
    ASSERT_EQ(kept, want) << what << ", cap " << cap;
  } else {
    ASSERT_NE(da_dazu_decompress(stream.data(), length, whole.data(), kept), -1) << what;
    ASSERT_EQ(da_dazu_decompress(stream.data(), length, whole.data(), kept + 1), -1) << what;
  }
  ASSERT_TRUE(std::equal(got.output.begin(), got.output.end(), whole.begin()))
      << what << ", cap " << cap;
}

// Schedules of a byte at a time, where no fast path goes: taken on one path.
const std::vector<piece_schedule>& byte_schedules() {
  static const std::vector<piece_schedule> all = {
      {"stream by the byte", [] { return fixed_sizes(1); }, [] { return fixed_sizes(at_once); }},
      {"room by the byte", [] { return fixed_sizes(at_once); }, [] { return fixed_sizes(1); }},
      {"both by the byte", [] { return fixed_sizes(1); }, [] { return fixed_sizes(1); }},
  };
  return all;
}

// Schedules with pieces and rooms large enough for the fast path, and its borders inside them: a
// call's start, where the path is tried and may meet a match that reads the history, or goes
// behind a copy of that history; the end of a piece or a room; the stretch it goes in one go.
// Taken on every path.
const std::vector<piece_schedule>& fast_path_schedules() {
  static const std::vector<piece_schedule> all = {
      {"both at once", [] { return fixed_sizes(at_once); }, [] { return fixed_sizes(at_once); }},
      {"random rooms around the window", [] { return random_sizes(3, 200); },
       [] { return random_sizes(4, 2 * DOZU_FAR_MAX_DISTANCE); }},
      {"random pieces and rooms", [] { return random_sizes(1, 3000); },
       [] { return random_sizes(2, 5000); }},
      {"pieces across groups, rooms past the history's copy", [] { return random_sizes(7, 3000); },
       [] { return sizes_between(8, 5 * DOZU_FAR_MAX_DISTANCE, 12 * DOZU_FAR_MAX_DISTANCE); }},
      {"large pieces, rooms past the fast path's stretch",
       [] { return sizes_between(9, 1, 1 << 17); },
       [] { return sizes_between(10, 1 << 16, 5 << 15); }},
  };
  return all;
}

void expect_as_whole_on_schedule(const dozu::decoder_path& path, const piece_schedule& s,
                                 const bytes& stream, int32_t cap, const std::string& what) {
  const pieced got = decode_in_pieces(path, stream, cap, s.in(), s.room());
  expect_as_whole(stream, cap, got, what + ", " + s.name + ", " + path.name);
}

void expect_as_whole_on_every_schedule(const bytes& stream, int32_t cap, const std::string& what) {
  for (const piece_schedule& s : byte_schedules())
    expect_as_whole_on_schedule(dozu::best_decoder_path(), s, stream, cap, what);
  for (const dozu::decoder_path* path : available_paths())
    for (const piece_schedule& s : fast_path_schedules())
      expect_as_whole_on_schedule(*path, s, stream, cap, what);
}

class streaming_decoder_streams : public testing::TestWithParam<stream_case> {};

TEST_P(streaming_decoder_streams, equal_the_whole_call_on_every_schedule) {
  stream_writer w;
  GetParam().build(&w);
  const int32_t size = decoded_size(w);
  for (int32_t cap : {size, size + 100, size / 2, size - 1})
    expect_as_whole_on_every_schedule(w.stream, cap, "whole stream");
  // Cut near the end, inside a token or between two.
  const auto length = static_cast<int32_t>(w.stream.size());
  for (int32_t cut = std::max(0, length - 5); cut < length; ++cut)
    expect_as_whole_on_every_schedule(bytes(w.stream.begin(), w.stream.begin() + cut), size,
                                      "cut at " + std::to_string(cut));
}

INSTANTIATE_TEST_SUITE_P(cases, streaming_decoder_streams, testing::ValuesIn(stream_cases()),
                         [](const auto& info) { return test_case_name(info.param.name); });

// Short streams split in two at every byte, the output taken whole or a byte at a time.
TEST(streaming_decoder, equals_the_whole_call_split_at_every_byte) {
  constexpr int32_t every_split_up_to = 400;
  for (const decoder_fixture& f : decoder_fixtures()) {
    const auto length = static_cast<int32_t>(f.stream.size());
    if (length > every_split_up_to) continue;
    for (int32_t cap : {0, 1, 2, 5, 9, 10, 26, 33, 100, 5000})
      for (int32_t split = 0; split <= length; ++split)
        for (int32_t room : {1, at_once}) {
          const pieced got = decode_in_pieces(dozu::best_decoder_path(), f.stream, cap,
                                              split_at(split), fixed_sizes(room));
          expect_as_whole(
              f.stream, cap, got,
              f.name + ", split at " + std::to_string(split) + ", room " + std::to_string(room));
        }
  }
}

TEST(streaming_decoder, equals_the_whole_call_on_every_fixture) {
  for (const decoder_fixture& f : decoder_fixtures())
    for (int32_t cap : {0, 1, 3, 10, 33, 600, 5000})
      expect_as_whole_on_every_schedule(f.stream, cap, f.name);
}

TEST(streaming_decoder, gives_back_the_corpus_from_its_streams) {
  for (const corpus_file& f : load_corpus()) {
    const bytes stream = compress(f.data);
    const auto n = static_cast<int32_t>(f.data.size());
    const pieced got = decode_in_pieces(dozu::best_decoder_path(), stream, n,
                                        random_sizes(5, 70000), random_sizes(6, 70000));
    ASSERT_EQ(got.result, n) << f.name;
    ASSERT_TRUE(got.output == f.data) << f.name;
  }
}

TEST(streaming_decoder, equals_the_whole_call_on_encoder_streams) {
  std::mt19937 rng(20240611);
  for (int i = 0; i < 8; ++i) {
    const bytes input = random_input(&rng, 1000 + static_cast<int>(rng() % 12000));
    const auto n = static_cast<int32_t>(input.size());
    expect_as_whole_on_every_schedule(compress(input), n, "encoder stream " + std::to_string(i));
  }
}

// Streams long enough for every border of the fast path on each schedule that reaches it: an
// encoder stream, long near matches that the borders cut, and a cut stream.
TEST(streaming_decoder, equals_the_whole_call_on_long_streams) {
  std::mt19937 rng(12);
  stream_writer long_matches;
  literals(&long_matches, 40, 30);
  while (decoded_size(long_matches) < 300000) {
    write_near_match(&long_matches, 1 + static_cast<int>(rng() % 16),
                     DOZU_NEAR_MAX_LENGTH - static_cast<int>(rng() % 100));
    literals(&long_matches, static_cast<int>(rng() % 12), rng());
    write_far_match(&long_matches, DOZU_FAR_MIN_DISTANCE + static_cast<int>(rng() % 2000), 20);
  }
  const bytes encoded = compress(random_input(&rng, 300000));
  const std::vector<std::pair<std::string, bytes>> streams = {
      {"encoder stream", encoded},
      {"long near matches", long_matches.stream},
      {"cut encoder stream", bytes(encoded.begin(), encoded.begin() + encoded.size() / 2)}};
  for (const auto& [name, stream] : streams)
    for (const int32_t cap : {300000, 299999, 151234})
      for (const dozu::decoder_path* path : available_paths())
        for (const piece_schedule& s : fast_path_schedules())
          expect_as_whole_on_schedule(*path, s, stream, cap, name);
}

// Valid streams with bytes flipped and cut at random points, and noise: failures and cut
// tokens land at every kind of piece border.
TEST(streaming_decoder, equals_the_whole_call_on_damaged_and_cut_streams) {
  std::mt19937 rng(11);
  for (int i = 0; i < 200; ++i) {
    const bytes stream = damaged_stream(&rng, i % 2 == 0);
    const auto cap = static_cast<int32_t>(rng() % 40000);
    expect_as_whole_on_every_schedule(stream, cap, "damaged stream " + std::to_string(i));
  }
}

// A finished or failed decoding takes nothing more and keeps its result.
TEST(streaming_decoder, keeps_its_end) {
  struct end_case {
    const char* name;
    bytes stream;
    int32_t cap;
    int32_t status;
    int32_t result;
  };
  const std::vector<end_case> cases = {
      {"output full", from_hex("02 01 61 00 06"), 5, DOZU_DECODER_DONE, 5},
      {"distance beyond the output", from_hex("04 01 61 62 02 00"), 10, -1, -1},
      {"no capacity", from_hex("02 01 61"), 0, DOZU_DECODER_DONE, 0},
  };
  for (const end_case& c : cases) {
    decoder_state_block state;
    ASSERT_EQ(dozu_decoder_init(state.bytes, sizeof state.bytes, c.cap), 0);
    uint8_t out[16];
    int32_t used = 0;
    int32_t made = 0;
    const auto length = static_cast<int32_t>(c.stream.size());
    ASSERT_EQ(dozu_decoder_feed(state.bytes, c.stream.data(), length, &used, out, 16, &made),
              c.status)
        << c.name;
    EXPECT_EQ(dozu_decoder_feed(state.bytes, c.stream.data(), length, &used, out, 16, &made),
              c.status)
        << c.name;
    EXPECT_EQ(used, 0) << c.name;
    EXPECT_EQ(made, 0) << c.name;
    EXPECT_EQ(dozu_decoder_result(state.bytes), c.result) << c.name;
  }
}

// No stream and no room may come as null buffers: nothing is read or written.
TEST(streaming_decoder, takes_null_buffers_of_no_bytes) {
  decoder_state_block state;
  ASSERT_EQ(dozu_decoder_init(state.bytes, sizeof state.bytes, 10), 0);
  int32_t used = -1;
  int32_t made = -1;
  EXPECT_EQ(dozu_decoder_feed(state.bytes, nullptr, 0, &used, nullptr, 0, &made),
            DOZU_DECODER_NEEDS_INPUT);
  const bytes stream = from_hex("02 01 61 00 06");
  EXPECT_EQ(dozu_decoder_feed(state.bytes, stream.data(), 5, &used, nullptr, 0, &made),
            DOZU_DECODER_NEEDS_ROOM);
  EXPECT_EQ(used, 0);
  EXPECT_EQ(made, 0);
  uint8_t out[10];
  EXPECT_EQ(dozu_decoder_feed(state.bytes, stream.data(), 5, &used, out, 10, &made),
            DOZU_DECODER_DONE);
  EXPECT_EQ(bytes(out, out + made), bytes(10, 0x61));
}

TEST(streaming_decoder, refuses_a_state_it_cannot_use) {
  decoder_state_block state[2];
  std::memset(state, 0x5A, sizeof state);
  EXPECT_EQ(dozu_decoder_init(nullptr, DOZU_DECODER_STATE_SIZE, 10), DOZU_BAD_WORKSPACE);
  EXPECT_EQ(dozu_decoder_init(state[0].bytes, DOZU_DECODER_STATE_SIZE - 1, 10), DOZU_BAD_WORKSPACE);
  EXPECT_EQ(dozu_decoder_init(state[0].bytes + 1, DOZU_DECODER_STATE_SIZE, 10), DOZU_BAD_WORKSPACE);
  for (const uint8_t b : state[0].bytes) ASSERT_EQ(b, 0x5A);
}

}  // namespace
