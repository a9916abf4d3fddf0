#include "tests/support/generators.h"

#include <algorithm>

#include "dozu/dozu.h"

bytes random_bytes(size_t n, int alphabet, std::mt19937* rng) {
  std::uniform_int_distribution<int> pick(0, alphabet - 1);
  bytes out(n);
  for (uint8_t& b : out) b = static_cast<uint8_t>(pick(*rng));
  return out;
}

bytes random_bytes(size_t n, int alphabet, uint32_t seed) {
  std::mt19937 rng(seed);
  return random_bytes(n, alphabet, &rng);
}

bytes periodic(int period, size_t n, uint32_t seed) {
  const bytes unit = random_bytes(static_cast<size_t>(period), 256, seed);
  bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = unit[i % unit.size()];
  return out;
}

void append_copy(bytes* out, size_t distance, size_t length) {
  const size_t from = out->size() - std::min(distance, out->size());
  for (size_t k = 0; k < length; ++k) out->push_back((*out)[from + k]);
}

void append_exact_copy(bytes* out, size_t distance, size_t length) {
  distance = std::min(distance, out->size());
  append_copy(out, distance, length);
  const uint8_t next = (*out)[out->size() - distance];
  out->push_back(static_cast<uint8_t>(next ^ 0x5A));
}

bytes literal_then_copy(size_t distance, size_t length, uint32_t seed) {
  bytes out = random_bytes(3000, 256, seed);
  out.push_back(static_cast<uint8_t>(out.back() ^ 0xA5));
  append_copy(&out, distance, length);
  return out;
}

stream_writer random_valid_stream(std::mt19937* rng, int tokens) {
  stream_writer w;
  for (int i = 0; i < tokens; ++i) {
    const uint32_t kind = (*rng)() % 8;
    if (w.decoded == 0 || kind < 3) {
      write_literal(&w, static_cast<uint8_t>((*rng)()));
    } else if (kind < 5 || w.decoded < DOZU_FAR_MIN_DISTANCE) {
      const int most = static_cast<int>(std::min<int64_t>(w.decoded, DOZU_NEAR_MAX_DISTANCE));
      const int length = (*rng)() % 16 == 0 ? 3 + static_cast<int>((*rng)() % 4096)
                                            : 3 + static_cast<int>((*rng)() % 40);
      write_near_match(&w, 1 + static_cast<int>((*rng)() % most), length);
    } else {
      const int most = static_cast<int>(std::min<int64_t>(w.decoded, DOZU_FAR_MAX_DISTANCE));
      write_far_match(&w, 17 + static_cast<int>((*rng)() % (most - 16)),
                      3 + static_cast<int>((*rng)() % 32));
    }
  }
  return w;
}

namespace {

// One piece, then copies of it that agree on 33, 34, 35 and all 40 bytes, some near and some
// far, so that capped lengths tie and the nearest of them must win.
bytes capped_ties(uint32_t seed) {
  std::mt19937 rng(seed);
  bytes out = random_bytes(40, 256, &rng);
  for (int round = 0; round < 10; ++round) {
    for (size_t agree : {33u, 34u, 35u, 40u}) {
      const size_t gap = rng() % 40;
      const bytes noise = random_bytes(gap, 256, &rng);
      out.insert(out.end(), noise.begin(), noise.end());
      append_exact_copy(&out, out.size(), agree);  // from the piece, and so like every copy
    }
  }
  return out;
}

// Copies that agree with several earlier places on 33 to 36 bytes, with gaps of noise between.
bytes capped_ties_with_noise(uint32_t seed) {
  std::mt19937 rng(seed);
  const bytes base = random_bytes(60, 200, seed);
  bytes out = base;
  for (int round = 0; round < 12; ++round) {
    const int agree = 33 + static_cast<int>(rng() % 4);
    const int gap = static_cast<int>(rng() % 30);
    out.insert(out.end(), base.begin(), base.begin() + agree);
    const bytes noise = random_bytes(static_cast<size_t>(gap) + 1, 200, seed + 100 + round);
    out.insert(out.end(), noise.begin(), noise.end());
  }
  return out;
}

// Near copies that agree on 33 to 36 bytes behind far copies that agree on more.
bytes near_behind_far(uint32_t seed) {
  std::mt19937 rng(seed);
  bytes out = random_bytes(100, 256, &rng);
  for (int round = 0; round < 20; ++round) {
    append_copy(&out, 17 + rng() % 200, 60);
    for (size_t agree : {33u, 34u, 35u, 36u}) append_exact_copy(&out, 1 + rng() % 16, agree);
  }
  return out;
}

// pos matches far back while pos + 1 has a nearer match: pos wins, pos + 1 is dropped.
bytes match_behind_next_match(size_t far, size_t near, uint32_t seed) {
  bytes out = random_bytes(3000, 256, seed);
  const size_t pos = out.size();
  for (size_t j = 1; j <= 4; ++j) out[pos - near + j - 1] = out[pos - far + j];
  append_copy(&out, far, 5);
  out.push_back(out[pos + 1 - near + 4]);
  return out;
}

// A random block, then a copy of its start at `distance`, so the copy sits right at the edge.
bytes copy_at(int distance, uint32_t seed) {
  bytes out = random_bytes(static_cast<size_t>(distance), 200, seed);
  const bytes head(out.begin(), out.begin() + 50);
  out.insert(out.end(), head.begin(), head.end());
  return out;
}

// Literals mixed with short repeats, so that 8th matches fall at every token position.
bytes short_repeats(uint32_t seed) {
  std::mt19937 rng(seed);
  bytes out = random_bytes(40, 26, seed);
  while (out.size() < 3000) {
    if (rng() % 3 == 0) {
      out.push_back(static_cast<uint8_t>('A' + rng() % 26));
    } else {
      const size_t from = out.size() - 1 - rng() % std::min<size_t>(out.size() - 1, 40);
      const size_t len = 3 + rng() % 4;
      for (size_t k = 0; k < len; ++k) out.push_back(out[from + k]);
    }
  }
  return out;
}

std::string numbered(const std::string& family, size_t n) {
  return family + "_" + std::to_string(n);
}

}  // namespace

std::vector<generated_input> generated_inputs() {
  std::vector<generated_input> cases;
  for (const char* text : {"a", "ab", "aaa", "aaaa", "abab", "abcabcabc", "abcXabcYabc"})
    cases.push_back({text, from_text(text)});
  for (int n : {2, 3, 4, 63, 64, 65, 66, 2049, 2050, 2051, 2052, 2053, 2054, 4100, 4101, 4102, 6150,
                6151, 6152})
    cases.push_back({numbered("run", static_cast<size_t>(n)), bytes(static_cast<size_t>(n), 0)});
  for (int p : {1,  2,  3,  15,   16,   17,   18,   31,   32,   33,   34,  35,
                63, 64, 65, 2047, 2048, 2049, 2062, 2063, 2064, 2065, 2066})
    cases.push_back({numbered("period", static_cast<size_t>(p)),
                     periodic(p, static_cast<size_t>(3 * p + 70), static_cast<uint32_t>(p))});
  // Periods of every short length, long enough for many full-length matches.
  for (int p = 1; p <= 40; ++p)
    cases.push_back({numbered("long_period", static_cast<size_t>(p)),
                     periodic(p, 2500, static_cast<uint32_t>(p))});
  // The far edge of the window: repeats at distances 2062 to 2066.
  for (int p = 2062; p <= 2066; ++p) {
    cases.push_back({numbered("long_period", static_cast<size_t>(p)),
                     periodic(p, 5000, static_cast<uint32_t>(p))});
    cases.push_back(
        {numbered("copy_at", static_cast<size_t>(p)), copy_at(p, static_cast<uint32_t>(p))});
  }
  // The same three bytes at distances 2063 to 2066.
  for (int gap : {2060, 2061, 2062, 2063})
    cases.push_back(
        {numbered("edge", static_cast<size_t>(gap)),
         concat({from_text("ABC"), bytes(static_cast<size_t>(gap), 0), from_text("ABCABC")})});
  // Short inputs whose search switches from one-by-one to blocks at position 64.
  for (int n : {62, 63, 64, 65, 66, 127, 128, 129}) {
    bytes in = random_bytes(static_cast<size_t>(n) - 8, 4, static_cast<uint32_t>(n));
    append_copy(&in, in.size() - 1, 8);
    cases.push_back({numbered("short", static_cast<size_t>(n)), in});
  }
  // Matches cut by the end of the input, near and far.
  for (int tail : {3, 4, 33, 34, 35, 2049, 2050, 2051}) {
    bytes near = random_bytes(50, 256, static_cast<uint32_t>(tail));
    append_copy(&near, 5, static_cast<size_t>(tail));
    cases.push_back({numbered("near_to_end", static_cast<size_t>(tail)), near});
    bytes far = random_bytes(3000, 256, static_cast<uint32_t>(tail) + 1);
    append_copy(&far, 1000, static_cast<size_t>(std::min(tail, 1000)));
    cases.push_back({numbered("far_to_end", static_cast<size_t>(tail)), far});
  }
  for (uint32_t seed : {1u, 2u, 3u}) {
    cases.push_back({numbered("capped_ties", seed), capped_ties(seed)});
    cases.push_back({numbered("near_behind_far", seed), near_behind_far(seed)});
  }
  for (uint32_t seed : {1u, 2u}) {
    cases.push_back({numbered("capped_ties_with_noise", seed), capped_ties_with_noise(seed)});
    cases.push_back({numbered("short_repeats", seed), short_repeats(seed)});
    cases.push_back({numbered("random", seed), random_bytes(5000, 256, seed)});
    cases.push_back({numbered("two_letters", seed), random_bytes(6000, 2, seed)});
  }
  for (size_t distance : {1u, 2u, 16u, 17u, 63u, 64u, 65u, 2000u, 2063u, 2064u, 2065u}) {
    for (size_t length : {2u, 3u, 4u, 33u, 34u, 35u, 40u})
      cases.push_back(
          {"literal_then_copy_" + std::to_string(distance) + "_" + std::to_string(length),
           literal_then_copy(distance, length, static_cast<uint32_t>(distance))});
  }
  // Both positions of the pair near the end of the input: 2 to 6 bytes from pos on.
  for (size_t tail : {1u, 2u, 3u, 4u, 5u})
    cases.push_back({numbered("literal_then_copy_to_end", tail),
                     literal_then_copy(40, tail, static_cast<uint32_t>(tail))});
  for (size_t far : {70u, 1500u, 2064u})
    for (size_t near : {5u, 16u, 17u, 60u})
      cases.push_back(
          {"match_behind_next_match_" + std::to_string(far) + "_" + std::to_string(near),
           match_behind_next_match(far, near, static_cast<uint32_t>(far + near))});
  for (int alphabet : {1, 2, 3, 4, 16, 256})
    cases.push_back({numbered("alphabet", static_cast<size_t>(alphabet)),
                     random_bytes(5000, alphabet, static_cast<uint32_t>(alphabet))});
  return cases;
}

// Rows of a table: fields that each start with one of a few prefixes of `shared` bytes, then a
// few fresh letters. Every window holds many candidates that agree on a prefix and then differ,
// as in a spreadsheet or a log, so that the walks there are long and cut short for density.
bytes table_rows(size_t shared, size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<bytes> prefixes;
  for (int i = 0; i < 2; ++i) prefixes.push_back(random_bytes(shared, 256, &rng));
  bytes out;
  while (out.size() < n) {
    for (int field = 0; field < 4; ++field) {
      const bytes& prefix = prefixes[rng() % prefixes.size()];
      out.insert(out.end(), prefix.begin(), prefix.end());
      for (size_t i = 1 + rng() % 4; i > 0; --i)
        out.push_back(static_cast<uint8_t>('a' + rng() % 16));
      out.push_back(',');
    }
    out.push_back('\n');
  }
  out.resize(n);
  return out;
}
