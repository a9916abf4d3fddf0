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
#include "tests/support/piecewise_encoding.h"
#include "tests/support/test_support.h"

namespace {

struct encoder_state_block {
  alignas(DOZU_WORKSPACE_ALIGNMENT) uint8_t bytes[DOZU_ENCODER_STATE_SIZE];
};

// How the caller keeps the state between calls: in one place, or copied to another after each
// call, as a caller that moves it may.
enum class state_kept { in_place, moved };

bytes encode_in_pieces(const bytes& input, const size_source& next_in, const size_source& next_room,
                       state_kept kept = state_kept::in_place) {
  auto state = std::make_unique<encoder_state_block>();
  auto other = std::make_unique<encoder_state_block>();
  EXPECT_EQ(dozu_encoder_init(state->bytes, sizeof state->bytes), 0);
  state_mover move;
  if (kept == state_kept::moved)
    move = [&](void* at) -> void* {
      uint8_t* to = at == state->bytes ? other->bytes : state->bytes;
      std::memcpy(to, at, DOZU_ENCODER_STATE_SIZE);
      std::memset(at, 0x5A, DOZU_ENCODER_STATE_SIZE);
      return to;
    };
  return encode_in_pieces(state->bytes, one_thread_encoder_calls, input, next_in, next_room, move);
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
  expect_as_whole_split_at_every_byte(
      [](const bytes& input, const size_source& in, const size_source& room) {
        return encode_in_pieces(input, in, room);
      });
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

TEST(streaming_encoder, equals_the_whole_call_across_its_piece_borders) {
  for (const named_input& c : piece_border_inputs()) {
    expect_as_whole(c.input, encode_in_pieces(c.input, fixed_sizes(at_once), fixed_sizes(at_once)),
                    c.name + ", at once");
    expect_as_whole(c.input,
                    encode_in_pieces(c.input, random_sizes(9, 100000), random_sizes(10, 3000)),
                    c.name + ", random pieces");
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
