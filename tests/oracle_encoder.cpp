// Farthest candidate first, byte-by-byte compares, one token at a time, slots as they come.
#include "tests/oracle_encoder.h"

#include <cstddef>

namespace {

// Greedy compressor that turns the input into literal bytes and two-byte matches. choose_token
// searches the window by brute force and oracle_compress writes what it picks. Flag bytes are
// reserved ahead of the tokens they describe and filled in later: one bit per token tells match
// from literal, one bit per match tells near from far.
struct choice {
  int length;
  int distance;
};

choice choose_token(const std::vector<uint8_t>& in, int i) {
  const int n = static_cast<int>(in.size());
  if (i == 0) return {0, 0};
  const int limit = n - i < 2050 ? n - i : 2050;
  choice best{0, 0};
  const int first = i - 2064 > 0 ? i - 2064 : 0;
  for (int k = first; k <= i - 1; ++k) {
    const int d = i - k;
    int length = 0;
    while (length < limit && in[k + length] == in[i + length]) ++length;
    if (length > 34 && d > 16) length = 34;
    // Distances shrink as k grows, so >= gives a tie to the nearest candidate: length 34 at
    // distances 40 and 20 picks 20.
    if (length >= best.length) best = {length, d};
  }
  return best;
}

}  // namespace

std::vector<uint8_t> oracle_compress(const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out;
  const int n = static_cast<int>(in.size());
  if (n == 0) return out;
  std::size_t token_slot = 0, form_slot = 1;
  uint8_t token_value = 0, form_value = 0;
  int token_count = 0, form_count = 0;
  bool form_waiting = false;
  out.push_back(0);
  out.push_back(0);
  int i = 0;
  while (i < n) {
    const choice c = choose_token(in, i);
    bool was_match = false;
    if (c.length >= 3) {
      was_match = true;
      if (c.distance <= 16) {
        // Length 300 at distance 5: 297 is 0x129, so the bytes are 0x14 and 0x29.
        out.push_back(static_cast<uint8_t>((((c.length - 3) >> 8) << 4) | (c.distance - 1)));
        out.push_back(static_cast<uint8_t>((c.length - 3) & 0xFF));
        form_value |= static_cast<uint8_t>(1 << form_count);
      } else {
        // Length 10 at distance 1000: 983 is 0x3D7, so the bytes are 0x67 and 0xD7.
        out.push_back(static_cast<uint8_t>((((c.distance - 17) >> 8) << 5) | (c.length - 3)));
        out.push_back(static_cast<uint8_t>((c.distance - 17) & 0xFF));
      }
      token_value |= static_cast<uint8_t>(1 << token_count);
      form_count++;
      i += c.length;
    } else {
      out.push_back(in[i]);
      i += 1;
    }
    token_count++;
    if (was_match && form_count == 8) {
      out[form_slot] = form_value;
      if (token_count == 8) {
        // Both groups filled on one token: the new form byte waits so that the token byte is
        // reserved first.
        form_waiting = true;
      } else if (i < n) {
        form_slot = out.size();
        out.push_back(0);
        form_value = 0;
        form_count = 0;
      }
    }
    if (token_count == 8) {
      out[token_slot] = token_value;
      if (i < n) {
        token_slot = out.size();
        out.push_back(0);
        token_value = 0;
        token_count = 0;
        if (form_waiting) {
          form_slot = out.size();
          out.push_back(0);
          form_value = 0;
          form_count = 0;
        }
      }
      form_waiting = false;
    }
  }
  // Stores partly filled groups; a group already stored gets the same value again.
  out[token_slot] = token_value;
  out[form_slot] = form_value;
  return out;
}
