/*
 * Builds tables of worked examples for the encoder, the decoder and whole containers, mostly from
 * streams spelled out in hex. In those streams a token-flag byte covers eight tokens and a
 * form-flag byte eight matches, both read from the lowest bit, where a set bit means a match or a
 * near match. Each table is made at the first call of its accessor and then kept, so lookups by
 * name can return references into it.
 */
#include "tests/support/fixtures.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The cast wraps past 255 to 0, and a count of zero or less gives no bytes.
bytes rising(int first, int count) {
  bytes out;
  for (int i = 0; i < count; ++i) out.push_back(static_cast<uint8_t>(first + i));
  return out;
}

// Both ends are included, hence the + 1: 'a' to 'u' gives 21 bytes.
bytes letters(char from, char to) {
  return rising(from, to - from + 1);
}

bytes a_times(int n) {
  return bytes(static_cast<size_t>(n), 'a');
}

// A function, not a constant, so that tests may read the tables while their own constants are
// being made.
bytes abc_stream() {
  // Flags 08 mean three literals and then a match, and 01 makes that match near; 02 03 is distance
  // 2 + 1 and length 3 + 3, which brings abc to nine bytes.
  return from_hex("08 01 61 62 63 02 03");
}

std::vector<encoder_fixture> make_encoder_fixtures() {
  // For the capping row: its last copy of these bytes agrees with the one 77 back on 40 bytes and
  // with the one 36 back on 35. Far matches stop at 34, so the two tie and the nearer wins (1F 13,
  // distance 19 + 17); the six bytes left come from 77 back (03 3C).
  const bytes forty = rising(0x30, 40);
  // Eight pieces of a to x, ordered so that no two neighbours join into a longer match. Only the
  // fourth, stu, lies within 16 bytes of its source and is near, which sets bit 3 and makes the
  // form flags 08.
  const bytes pieces = from_text("abcghimnostudefjklpqrvwx");
  // As 24 literals these fill three token groups exactly, so the eight matches after them share
  // one group, unless a Q in between pushes the eighth into the next.
  const bytes a_to_x = letters('a', 'x');
  return {
      {"single byte", from_text("a"), from_hex("00 00 61")},
      {"aaaa", from_text("aaaa"), from_hex("02 01 61 00 00")},
      {"abab", from_text("abab"), from_hex("00 00 61 62 61 62")},
      {"abcabcabc", from_text("abcabcabc"), abc_stream()},
      {"nine different", from_text("abcdefghi"), from_hex("00 00 61 62 63 64 65 66 67 68 00 69")},
      {"ten different", from_text("abcdefghij"),
       from_hex("00 00 61 62 63 64 65 66 67 68 00 69 6A")},
      {"tie goes to the nearer", from_text("abcXabcYabc"),
       from_hex("50 03 61 62 63 58 03 00 59 03 00")},
      {"period 16", repeat(rising(0x41, 16), 4),
       from_hex("00 01 41 42 43 44 45 46 47 48 00 49 4A 4B 4C 4D 4E 4F 50 01 0F 2D")},
      {"period 17", repeat(rising(0x41, 17), 4),
       from_hex("00 00 41 42 43 44 45 46 47 48 00 49 4A 4B 4C 4D 4E 4F 50 06 51 1F 00 0E 00")},
      {"run of 2051", a_times(2051), from_hex("02 01 61 70 FF")},
      {"run of 2052", a_times(2052), from_hex("02 01 61 70 FF 61")},
      {"run of 2054", a_times(2054), from_hex("06 03 61 70 FF 00 00")},
      {"run of 4101", a_times(4101), from_hex("06 03 61 70 FF 70 FF")},
      {"far match at 2064", concat({from_text("ABC"), bytes(2061, 0), from_text("ABC")}),
       from_hex("70 03 41 42 43 00 70 FF 00 07 E0 FF")},
      {"out of reach at 2065", concat({from_text("ABC"), bytes(2062, 0), from_text("ABC")}),
       from_hex("30 03 41 42 43 00 70 FF 00 08 41 42 00 43")},
      {"capping decides the winner",
       concat({forty, {0x7A}, bytes(forty.begin(), forty.begin() + 35), {0x79}, forty, {0x77}}),
       concat({from_hex("00 00 30 31 32 33 34 35 36 37 00 38"), rising(0x39, 7), from_hex("00"),
               rising(0x40, 8), from_hex("00"), rising(0x48, 8), from_hex("00"), rising(0x50, 8),
               from_hex("32 7A 1F 18 52 79 1F 13 03 3C 77")})},
      {"far and near match", concat({letters('a', 'u'), from_text("abcd"), from_text("ZZZZZZ")}),
       from_hex("00 02 61 62 63 64 65 66 67 68 00 69 6A 6B 6C 6D 6E 6F 70 A0 71 72 73 74 75 01 04 "
                "5A 00 02")},
      {"eighth match closes its token group", concat({a_to_x, pieces, from_text("bcdZ")}),
       from_hex("00 08 61 62 63 64 65 66 67 68 00 69 6A 6B 6C 6D 6E 6F 70 00 71 72 73 74 75 76 77 "
                "78 FF 00 07 00 04 00 01 0E 00 00 10 00 0D 00 0A 00 07 01 00 00 1E 5A")},
      {"eighth match ends the stream", concat({a_to_x, pieces}),
       from_hex("00 08 61 62 63 64 65 66 67 68 00 69 6A 6B 6C 6D 6E 6F 70 00 71 72 73 74 75 76 77 "
                "78 FF 00 07 00 04 00 01 0E 00 00 10 00 0D 00 0A 00 07")},
      {"eighth match inside a token group",
       concat({a_to_x, from_text("Q"), pieces, from_text("Z")}),
       from_hex("00 08 61 62 63 64 65 66 67 68 00 69 6A 6B 6C 6D 6E 6F 70 00 71 72 73 74 75 76 77 "
                "78 FE 51 00 08 00 05 00 02 0F 00 00 11 00 0E 00 0B 01 00 08 00 5A")},
  };
}

// 2064 literals fill 258 token groups; the far match at the largest distance opens the next.
decoder_fixture far_match_at_the_largest_distance() {
  bytes literals;
  // Each block of 256 is the one before it plus one, so a copy taken from 256 bytes off would
  // differ.
  for (int i = 0; i < 2064; ++i) literals.push_back(static_cast<uint8_t>(i * 7 + i / 256));
  bytes stream;
  for (int i = 0; i < 2064; ++i) {
    if (i % 8 == 0) stream.push_back(0x00);
    // Literals use up no form bits, so this one form-flag byte lasts for the whole stream.
    if (i == 0) stream.push_back(0x00);
    stream.push_back(literals[static_cast<size_t>(i)]);
  }
  // 01 marks a match, and the form bit still clear from the start makes it far. E0 FF is distance
  // 2047 + 17 = 2064, back to the very first byte, with length 3.
  stream.insert(stream.end(), {0x01, 0xE0, 0xFF});
  return {"far match at the largest distance", stream, 3000, 2067,
          concat({literals, bytes(literals.begin(), literals.begin() + 3)})};
}

// Decoding stops at the capacity before it looks at the next token, so the same bad match gives 1
// at capacity 1 and -1 at capacity 2. A stream that runs out is no failure and gives the count so
// far. After an eighth match a new form-flag byte comes before the next token, even a literal, but
// behind any token-flag byte due there.
std::vector<decoder_fixture> make_decoder_fixtures() {
  return {
      {"abcabcabc", abc_stream(), 9, 9, from_text("abcabcabc")},
      {"far and near match",
       from_hex("00 02 61 62 63 64 65 66 67 68 00 69 6A 6B 6C 6D 6E 6F 70 A0 71 72 73 74 75 01 04 "
                "5A 00 02"),
       31, 31, from_text("abcdefghijklmnopqrstuabcdZZZZZZ")},
      {"eighth match opens a token group", from_hex("FE FF 61 (00 00)x7 01 00 00 00 62"), 26, 26,
       concat({a_times(25), from_text("b")})},
      {"eighth match closes its token group",
       from_hex("FE FF 61 (00 00)x7 80 62 63 64 65 66 67 68 00 00 00 00 7A"), 33, 33,
       concat({a_times(22), from_text("bcdefghhhhz")})},
      {"run fills capacity exactly", from_hex("02 01 61 00 06"), 10, 10, a_times(10)},
      {"match cut at capacity", from_hex("02 01 61 00 06"), 5, 5, a_times(5)},
      {"capacity beyond the stream", from_hex("02 01 61 00 06"), 100, 10, a_times(10)},
      {"longest near length", from_hex("02 01 61 F0 FF"), 5000, 4099, a_times(4099)},
      far_match_at_the_largest_distance(),
      {"near match first", from_hex("01 01 00 00"), 10, -1, {}},
      {"far match first", from_hex("01 00 00 00"), 10, -1, {}},
      {"overlapping distance 2", from_hex("04 01 61 62 01 00"), 10, 5, from_text("ababa")},
      {"distance beyond the output", from_hex("04 01 61 62 02 00"), 10, -1, from_text("ab")},
      {"bad match past the capacity unseen", from_hex("02 01 61 04 00"), 1, 1, from_text("a")},
      {"bad match within the capacity", from_hex("02 01 61 04 00"), 2, -1, from_text("a")},
      {"cut at a token boundary", from_hex("08 01 61 62 63"), 9, 3, from_text("abc")},
      {"unused flag bits ignored", from_hex("F8 FF 61 62 63 02 03"), 9, 9, from_text("abcabcabc")},
      {"empty stream", {}, 10, 0, {}},
      {"zero capacity", from_hex("08 01 61"), 0, 0, {}},
      {"one byte: a lone token-flag byte", from_hex("00"), 10, 0, {}},
      {"two bytes: both flag bytes, no token", from_hex("00 00"), 10, 0, {}},
      {"ends after a later token-flag byte", from_hex("00 00 (61)x8 00"), 20, 8, a_times(8)},
      {"ends inside a match", from_hex("02 01 61 00"), 20, 1, from_text("a")},
  };
}

// A short count, which the decoder alone accepts, fails here: the stream cut after abc gives
// status 4 and no output. Surplus stream is cut at the unpacked size. The last row spells out a
// 16-byte header with the size, 9, little-endian at offset 8.
std::vector<container_fixture> make_container_fixtures() {
  const bytes abc = from_text("abcabcabc");
  return {
      {"abcabcabc", container_of(9, abc_stream()), 0, abc, false},
      {"under 12 bytes", from_hex("4A 44 4C 5A 02 10 00 00 09"), 4, {}, false},
      {"header alone", container_of(9, {}), 4, {}, false},
      {"unpacked size 0", container_of(0, abc_stream()), 4, {}, false},
      {"unpacked size beyond 31 bits", container_of(0xFFFFFFFF, abc_stream()), 2, {}, false},
      {"largest unpacked size", container_of(0x7FFFFFFF, abc_stream()), 4, {}, true},
      {"first token a match", container_of(9, from_hex("01 01 00 00")), 4, {}, false},
      {"distance beyond the output", container_of(9, from_hex("04 01 61 62 02 00")), 4, {}, false},
      {"stream shorter than its size", container_of(9, from_hex("08 01 61 62 63")), 4, {}, false},
      {"stream ends inside a match", container_of(9, from_hex("08 01 61 62 63 02")), 4, {}, false},
      {"more stream than its size", container_of(4, abc_stream()), 0, from_text("abca"), false},
      {"header fields not checked",
       concat({from_hex("00 11 22 33 44 55 66 77 09 00 00 00 FF FF FF FF"), abc_stream()}), 0, abc,
       false},
  };
}

// The first match wins, and the reference points into `all`, which must outlive it.
template <typename fixture>
const fixture& named(const std::vector<fixture>& all, const std::string& name) {
  for (const fixture& f : all)
    if (f.name == name) return f;
  std::fprintf(stderr, "no fixture named %s\n", name.c_str());
  std::abort();
}

}  // namespace

const std::vector<encoder_fixture>& encoder_fixtures() {
  // Made at the first call, so the order in which source files set up their static objects does
  // not matter.
  static const std::vector<encoder_fixture> all = make_encoder_fixtures();
  return all;
}

const std::vector<decoder_fixture>& decoder_fixtures() {
  static const std::vector<decoder_fixture> all = make_decoder_fixtures();
  return all;
}

const std::vector<container_fixture>& container_fixtures() {
  static const std::vector<container_fixture> all = make_container_fixtures();
  return all;
}

const decoder_fixture& decoder_fixture_named(const std::string& name) {
  return named(decoder_fixtures(), name);
}

const container_fixture& container_fixture_named(const std::string& name) {
  return named(container_fixtures(), name);
}

// A result of 0 is refused even when it equals the capacity, since unpacked size 0 is an error in
// a container. A match cut at the capacity passes.
bytes container_of_fixture(const decoder_fixture& f) {
  if (f.result != f.cap || f.result <= 0) {
    std::fprintf(stderr, "fixture %s does not decode whole\n", f.name.c_str());
    std::abort();
  }
  return container_of(static_cast<uint32_t>(f.cap), f.stream);
}
