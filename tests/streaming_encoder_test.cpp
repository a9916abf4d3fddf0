// The encoder in pieces against the whole-input call: byte for byte the same stream, its late
// bytes put in place, whatever the sizes of the input's pieces and of the output room, on the
// fixture, generated and corpus inputs and on inputs whose runs and matches cross the borders
// of the pieces that it parses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "dozu/dozu.h"
#include "tests/support/fixtures.h"
#include "tests/support/generators.h"
#include "tests/support/piece_sizes.h"
#include "tests/support/test_support.h"

namespace {

struct encoder_state_block {
  alignas(DOZU_WORKSPACE_ALIGNMENT) uint8_t bytes[DOZU_ENCODER_STATE_SIZE];
};

// Guard bytes behind each output room: the encoder writes nothing past its room.
constexpr int32_t guard = 64;
constexpr uint8_t guard_value = 0xA5;

// How the caller keeps the state between calls: in one place, or copied to another after each
// call, as a caller that moves it may.
enum class state_kept { in_place, moved };

// Feeds `input` in pieces of next_in() bytes with rooms of next_room() bytes until the encoding
// is done, putting each late byte in its place; the stream, or what came of it before a fault.
bytes encode_in_pieces(const bytes& input, const size_source& next_in, const size_source& next_room,
                       state_kept kept = state_kept::in_place) {
  auto state = std::make_unique<encoder_state_block>();
  auto other = kept == state_kept::moved ? std::make_unique<encoder_state_block>() : nullptr;
  EXPECT_EQ(dozu_encoder_init(state->bytes, sizeof state->bytes), 0);
  bytes stream;
  const auto length = static_cast<int32_t>(input.size());
  const auto bound = static_cast<int32_t>(dozu_compress_bound(length));
  int32_t at = 0;
  int32_t piece_end = 0;
  int32_t status = DOZU_ENCODER_NEEDS_INPUT;
  bytes room;
  for (int32_t calls = 0;; ++calls) {
    if (calls > 8 * (length + bound) + 100) {
      ADD_FAILURE() << "no end after " << calls << " calls";
      return stream;
    }
    if (status == DOZU_ENCODER_NEEDS_INPUT)
      piece_end = static_cast<int32_t>(std::min<int64_t>(length, int64_t{at} + next_in()));
    const int32_t room_size =
        std::min(next_room(), bound - static_cast<int32_t>(stream.size()) + 16);
    room.assign(static_cast<size_t>(room_size + guard), guard_value);
    int32_t used = -7;
    int32_t made = -7;
    status = dozu_encoder_feed(state->bytes, input.data() + at, piece_end - at, &used,
                               piece_end == length, room.data(), room_size, &made);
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
    if (dozu_encoder_late_byte(state->bytes, &offset, &value)) {
      if (offset < 0 || offset >= static_cast<int64_t>(stream.size()) - made) {
        ADD_FAILURE() << "a late byte at " << offset << " of a stream of " << stream.size()
                      << " handed out before this call";
        return stream;
      }
      EXPECT_EQ(stream[static_cast<size_t>(offset)], 0) << "a late byte's place held " << offset;
      stream[static_cast<size_t>(offset)] = value;
    }
    if (status == DOZU_ENCODER_NEEDS_INPUT && at != piece_end) {
      ADD_FAILURE() << "more input asked for with " << piece_end - at << " bytes of it left";
      return stream;
    }
    int64_t consumed = -1;
    int64_t produced = -1;
    dozu_encoder_progress(state->bytes, &consumed, &produced);
    EXPECT_EQ(consumed, at);
    EXPECT_EQ(produced, static_cast<int64_t>(stream.size()));
    if (status == DOZU_ENCODER_DONE || status == -1) break;
    if (other != nullptr) {
      std::memcpy(other->bytes, state->bytes, sizeof state->bytes);
      std::memset(state->bytes, 0x5A, sizeof state->bytes);
      std::swap(state, other);
    }
  }
  EXPECT_EQ(status, DOZU_ENCODER_DONE);
  return stream;
}

void expect_as_whole(const bytes& input, const bytes& got, const std::string& what) {
  const bytes want = compress(input);
  ASSERT_EQ(got.size(), want.size()) << what;
  const auto differs = std::mismatch(got.begin(), got.end(), want.begin());
  ASSERT_TRUE(differs.first == got.end())
      << what << ": first difference at stream byte " << differs.first - got.begin();
}

const std::vector<piece_schedule>& schedules() {
  static const std::vector<piece_schedule> all = {
      {"input by the byte", [] { return fixed_sizes(1); }, [] { return fixed_sizes(at_once); }},
      {"room by the byte", [] { return fixed_sizes(at_once); }, [] { return fixed_sizes(1); }},
      {"random pieces and rooms", [] { return random_sizes(1, 70000); },
       [] { return random_sizes(2, 70000); }},
  };
  return all;
}

void expect_as_whole_on_every_schedule(const bytes& input, const std::string& what) {
  for (const piece_schedule& s : schedules())
    expect_as_whole(input, encode_in_pieces(input, s.in(), s.room()), what + ", " + s.name);
}

// Short inputs split in two at every byte, the stream taken whole or a byte at a time.
TEST(streaming_encoder, equals_the_whole_call_split_at_every_byte) {
  for (const encoder_fixture& f : encoder_fixtures()) {
    const auto length = static_cast<int32_t>(f.input.size());
    if (length > 200) continue;
    for (int32_t split = 0; split <= length; ++split)
      for (int32_t room : {1, at_once})
        expect_as_whole(f.input, encode_in_pieces(f.input, split_at(split), fixed_sizes(room)),
                        f.name + ", split at " + std::to_string(split));
  }
}

TEST(streaming_encoder, equals_the_whole_call_on_the_fixture_inputs) {
  for (const encoder_fixture& f : encoder_fixtures())
    expect_as_whole_on_every_schedule(f.input, f.name);
}

TEST(streaming_encoder, equals_the_whole_call_on_generated_inputs) {
  for (const generated_input& g : generated_inputs())
    expect_as_whole_on_every_schedule(g.input, g.name);
}

TEST(streaming_encoder, equals_the_whole_call_on_the_corpus) {
  for (const corpus_file& f : load_corpus()) {
    const bytes got = encode_in_pieces(f.data, random_sizes(3, 200000), random_sizes(4, 200000));
    expect_as_whole(f.data, got, f.name);
  }
}

constexpr int32_t second_piece_border = 2 * (128 << 10);

// Long inputs whose runs, long matches, far matches at the window's edge and groups of eight
// matches come everywhere, so that what one call lays out ends inside them.
bytes around_borders(uint32_t seed, const std::function<void(bytes*, std::mt19937*)>& add) {
  std::mt19937 rng(seed);
  bytes in;
  while (in.size() < 400000) add(&in, &rng);
  return in;
}

TEST(streaming_encoder, equals_the_whole_call_across_its_piece_borders) {
  struct border_case {
    const char* name;
    bytes input;
  };
  std::vector<border_case> cases = {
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
                        if (in->size() > DOZU_FAR_MAX_DISTANCE)
                          append_copy(in, DOZU_FAR_MAX_DISTANCE - (*rng)() % 3, 3 + (*rng)() % 60);
                      })},
      {"matches alone for long stretches",
       around_borders(8,
                      [](bytes* in, std::mt19937* rng) {
                        const bytes noise = random_bytes(40, 4, rng);
                        in->insert(in->end(), noise.begin(), noise.end());
                      })},
  };
  // A run whose longest matches start in the last bytes before 256 KiB (random bytes before it,
  // which are literals, put it there): each needs a longest match's reach past what the call
  // lays out.
  for (int32_t before : {1, 2, 3, 9, 40}) {
    bytes in = random_bytes(second_piece_border - before, 255, static_cast<uint32_t>(before));
    for (uint8_t& b : in) ++b;
    in.insert(in.end(), 3 * DOZU_ENCODER_MAX_MATCH, 0);
    const bytes tail = random_bytes(1000, 256, 12u);
    in.insert(in.end(), tail.begin(), tail.end());
    cases.push_back({"a run starting just before the second border", in});
  }
  for (const border_case& c : cases) {
    expect_as_whole(c.input, encode_in_pieces(c.input, fixed_sizes(at_once), fixed_sizes(at_once)),
                    std::string(c.name) + ", at once");
    expect_as_whole(c.input,
                    encode_in_pieces(c.input, random_sizes(9, 100000), random_sizes(10, 3000)),
                    std::string(c.name) + ", random pieces");
  }
}

// The window moves on in steps of 64 KiB once it holds 704 KiB: an input of every kind of data
// several times that long, whose searches and chains go on across each move.
TEST(streaming_encoder, equals_the_whole_call_where_its_window_moves_on) {
  std::mt19937 rng(13);
  bytes input;
  while (input.size() < 1600000) {
    bytes part;
    switch (rng() % 5) {
      case 0:  // text of few letters: short matches everywhere
        part = random_bytes(1 + rng() % 20000, 12, &rng);
        break;
      case 1:  // rows of a table: the long chain
        part = table_rows(8, 1 + rng() % 40000, static_cast<uint32_t>(rng()));
        break;
      case 2:  // noise: literals proven many at a time
        part = random_bytes(1 + rng() % 30000, 256, &rng);
        break;
      default:
        break;
    }
    input.insert(input.end(), part.begin(), part.end());
    // Near copies longer than a match, whose positions the chain leaves out, and far ones.
    if (input.size() > DOZU_FAR_MAX_DISTANCE) {
      append_copy(&input, 1 + rng() % DOZU_NEAR_MAX_DISTANCE, 3 + rng() % 5000);
      append_copy(&input, DOZU_FAR_MAX_DISTANCE - rng() % 3, 3 + rng() % 40);
    }
  }
  // Fed a byte at a time, an input this long would take the test too long.
  expect_as_whole(input, encode_in_pieces(input, fixed_sizes(at_once), fixed_sizes(at_once)),
                  "mixed data, at once");
  expect_as_whole(input, encode_in_pieces(input, fixed_sizes(1 << 16), random_sizes(14, 3000)),
                  "mixed data, in pieces of 64 KiB");
  expect_as_whole(input,
                  encode_in_pieces(input, random_sizes(15, 200000), random_sizes(16, 200000),
                                   state_kept::moved),
                  "mixed data, random pieces, the state moved after each call");
}

// Random bytes give no match: the one form-flag byte stays open to the end, handed out long
// before, and comes as the last call's late byte.
TEST(streaming_encoder, gives_a_form_flag_byte_handed_out_long_before_as_a_late_byte) {
  bytes input = random_bytes(200000, 256, 11u);
  input.insert(input.end(), 20, 'a');
  expect_as_whole_on_every_schedule(input, "random, then a run");
}

TEST(streaming_encoder, gives_nothing_for_no_input_and_keeps_its_end) {
  auto state = std::make_unique<encoder_state_block>();
  ASSERT_EQ(dozu_encoder_init(state->bytes, sizeof state->bytes), 0);
  uint8_t out[8];
  int32_t used = -1;
  int32_t made = -1;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(dozu_encoder_feed(state->bytes, nullptr, 0, &used, 1, out, 8, &made),
              DOZU_ENCODER_DONE);
    EXPECT_EQ(used, 0);
    EXPECT_EQ(made, 0);
  }
  const uint8_t more[1] = {1};
  EXPECT_EQ(dozu_encoder_feed(state->bytes, more, 1, &used, 1, out, 8, &made), DOZU_ENCODER_DONE);
  EXPECT_EQ(used, 0);
}

TEST(streaming_encoder, refuses_a_state_it_cannot_use) {
  auto state = std::make_unique<encoder_state_block>();
  std::memset(state->bytes, 0x5A, 64);
  EXPECT_EQ(dozu_encoder_init(nullptr, DOZU_ENCODER_STATE_SIZE), DOZU_BAD_WORKSPACE);
  EXPECT_EQ(dozu_encoder_init(state->bytes, DOZU_ENCODER_STATE_SIZE - 1), DOZU_BAD_WORKSPACE);
  EXPECT_EQ(dozu_encoder_init(state->bytes + 1, DOZU_ENCODER_STATE_SIZE), DOZU_BAD_WORKSPACE);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(state->bytes[i], 0x5A);
}

}  // namespace
