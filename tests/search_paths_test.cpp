// Every search path, forced in turn, against the literal oracle: a table of inputs at the edges
// of the window and of the length caps, and random inputs built to stress the early stops. The
// input also sits against inaccessible pages, so that a read outside it stops the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "dozu/dozu.h"
#include "dozu/encoder_layout.h"
#include "tests/oracle_encoder.h"
#include "tests/test_support.h"

#if __has_include(<sys/mman.h>) && __has_include(<unistd.h>)
#include <sys/mman.h>
#include <unistd.h>
#define DOZU_HAVE_GUARD_PAGES 1
#endif

namespace {

constexpr uint8_t untouched = 0xEE;

const char* path_name(dozu::search_path path) {
  switch (path) {
    case dozu::search_best:
      return "best";
    case dozu::search_portable:
      return "portable";
    case dozu::search_sse2:
      return "sse2";
    case dozu::search_avx2:
      return "avx2";
    case dozu::search_neon:
      return "neon";
  }
  return "unknown";
}

// Compresses in_len bytes at in on the path into a buffer of the bound plus a margin, checks that
// nothing past the returned length was written, and returns the stream.
bytes compress_on(dozu::search_path path, const uint8_t* in, int32_t in_len) {
  const auto bound = static_cast<size_t>(dozu_compress_bound(in_len));
  bytes out(bound + 16, untouched);
  const int32_t m = dozu::compress_on_path(in, out.data(), in_len, path);
  EXPECT_GE(m, 0);
  if (m < 0) return {};
  EXPECT_LE(static_cast<size_t>(m), bound);
  for (size_t i = static_cast<size_t>(m); i < out.size(); ++i)
    if (out[i] != untouched) {
      ADD_FAILURE() << "byte " << i << " written past the stream of " << m;
      break;
    }
  out.resize(static_cast<size_t>(m));
  return out;
}

// The stream of the path equals the oracle's; where the stream differs, the first differing
// offset is shown rather than two long dumps.
void expect_path_equals_oracle(dozu::search_path path, const bytes& input) {
  const bytes stream = compress_on(path, input.data(), static_cast<int32_t>(input.size()));
  const bytes expected = oracle_compress(input);
  if (stream != expected) {
    const auto diff = std::mismatch(stream.begin(), stream.end(), expected.begin(), expected.end());
    ADD_FAILURE() << "stream of " << stream.size() << " bytes, oracle " << expected.size()
                  << ", first difference at offset " << (diff.first - stream.begin());
    return;
  }
  EXPECT_EQ(decompress(stream, input.size()), input);
}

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

// Appends length bytes copied from distance back (at most from the start), one at a time, so a
// short distance repeats.
void append_copy(bytes* out, size_t distance, size_t length) {
  const size_t from = out->size() - std::min(distance, out->size());
  for (size_t k = 0; k < length; ++k) out->push_back((*out)[from + k]);
}

// A copy that agrees with its source on exactly length bytes: the next byte differs.
void append_exact_copy(bytes* out, size_t distance, size_t length) {
  distance = std::min(distance, out->size());
  append_copy(out, distance, length);
  const uint8_t next = (*out)[out->size() - distance];
  out->push_back(static_cast<uint8_t>(next ^ 0x5A));
}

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

// Past the first 2064 bytes, a literal (pos) and then a copy that starts one byte later
// (pos + 1), which the AVX2 path finds in the same pass over the window as the literal.
bytes literal_then_copy(size_t distance, size_t length, uint32_t seed) {
  bytes out = random_bytes(3000, 256, seed);
  out.push_back(static_cast<uint8_t>(out.back() ^ 0xA5));
  append_copy(&out, distance, length);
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

struct table_case {
  std::string name;
  bytes input;
};

std::vector<table_case> table_cases() {
  std::vector<table_case> cases;
  for (const char* text : {"a", "ab", "aaa", "aaaa", "abab", "abcabcabc", "abcXabcYabc"})
    cases.push_back({text, from_text(text)});
  for (int n : {2, 3, 4, 63, 64, 65, 66, 2049, 2050, 2051, 2052, 2054, 4100, 4101, 4102, 6152})
    cases.push_back({"run_" + std::to_string(n), bytes(static_cast<size_t>(n), 0x00)});
  for (int p : {1,  2,  3,  15,   16,   17,   18,   31,   32,   33,   34,  35,
                63, 64, 65, 2047, 2048, 2049, 2062, 2063, 2064, 2065, 2066})
    cases.push_back({"period_" + std::to_string(p),
                     periodic(p, static_cast<size_t>(3 * p + 70), static_cast<uint32_t>(p))});
  // The far edge of the window: the same three bytes at distances 2063 to 2066.
  for (int gap : {2060, 2061, 2062, 2063})
    cases.push_back(
        {"edge_" + std::to_string(gap),
         concat({from_text("ABC"), bytes(static_cast<size_t>(gap), 0), from_text("ABCABC")})});
  // Short inputs whose search switches from one-by-one to blocks at position 64.
  for (int n : {62, 63, 64, 65, 66, 127, 128, 129}) {
    bytes in = random_bytes(static_cast<size_t>(n) - 8, 4, static_cast<uint32_t>(n));
    append_copy(&in, in.size() - 1, 8);
    cases.push_back({"short_" + std::to_string(n), in});
  }
  // Matches cut by the end of the input, near and far.
  for (int tail : {3, 4, 33, 34, 35, 2049, 2050, 2051}) {
    bytes near = random_bytes(50, 256, static_cast<uint32_t>(tail));
    append_copy(&near, 5, static_cast<size_t>(tail));
    cases.push_back({"near_to_end_" + std::to_string(tail), near});
    bytes far = random_bytes(3000, 256, static_cast<uint32_t>(tail) + 1);
    append_copy(&far, 1000, static_cast<size_t>(std::min(tail, 1000)));
    cases.push_back({"far_to_end_" + std::to_string(tail), far});
  }
  for (uint32_t seed : {1u, 2u, 3u}) {
    cases.push_back({"capped_ties_" + std::to_string(seed), capped_ties(seed)});
    cases.push_back({"near_behind_far_" + std::to_string(seed), near_behind_far(seed)});
  }
  for (size_t distance : {1u, 2u, 16u, 17u, 63u, 64u, 65u, 2000u, 2063u, 2064u, 2065u}) {
    for (size_t length : {2u, 3u, 4u, 33u, 34u, 35u, 40u})
      cases.push_back(
          {"literal_then_copy_" + std::to_string(distance) + "_" + std::to_string(length),
           literal_then_copy(distance, length, static_cast<uint32_t>(distance))});
  }
  // Both positions of the pair near the end of the input: 2 to 6 bytes from pos on.
  for (size_t tail : {1u, 2u, 3u, 4u, 5u})
    cases.push_back({"literal_then_copy_to_end_" + std::to_string(tail),
                     literal_then_copy(40, tail, static_cast<uint32_t>(tail))});
  for (size_t far : {70u, 1500u, 2064u})
    for (size_t near : {5u, 16u, 17u, 60u})
      cases.push_back(
          {"match_behind_next_match_" + std::to_string(far) + "_" + std::to_string(near),
           match_behind_next_match(far, near, static_cast<uint32_t>(far + near))});
  for (int alphabet : {1, 2, 3, 4, 16, 256})
    cases.push_back({"alphabet_" + std::to_string(alphabet),
                     random_bytes(5000, alphabet, static_cast<uint32_t>(alphabet))});
  return cases;
}

// A length from the places where the early stops and the caps change their answer.
size_t stress_length(std::mt19937* rng) {
  static constexpr size_t edges[] = {3,  4,  5,  15, 16, 17,   31,   32,   33,   34,
                                     35, 36, 63, 64, 65, 2048, 2049, 2050, 2051, 2100};
  if ((*rng)() % 3 == 0) return 3 + (*rng)() % 120;
  return edges[(*rng)() % std::size(edges)];
}

size_t stress_distance(std::mt19937* rng, size_t available) {
  size_t d = 0;
  switch ((*rng)() % 4) {
    case 0:
      d = 1 + (*rng)() % 16;
      break;
    case 1:
      d = 17 + (*rng)() % 48;
      break;
    case 2:
      d = 17 + (*rng)() % 2048;
      break;
    default:
      d = 2058 + (*rng)() % 12;  // around the far edge of the window
      break;
  }
  return std::min(d, available);
}

// Literals, copies that agree on exactly some length, plain copies and runs in random order,
// cut at a random length so that the last match may meet the end of the input.
bytes stress_input(uint32_t seed) {
  std::mt19937 rng(seed);
  static constexpr int alphabets[] = {1, 2, 3, 4, 8, 26, 256};
  const int alphabet = alphabets[rng() % std::size(alphabets)];
  static constexpr size_t sizes[] = {1, 2, 3, 5, 17, 64, 65, 200, 2100, 4200, 9000};
  const size_t n = sizes[rng() % std::size(sizes)] + rng() % 64;
  bytes out;
  while (out.size() < n) {
    const unsigned kind = out.empty() ? 0 : rng() % 7;
    if (kind == 0 || kind >= 5) {
      const bytes fresh = random_bytes(1 + rng() % 24, alphabet, &rng);
      out.insert(out.end(), fresh.begin(), fresh.end());
    } else if (kind == 1) {
      append_copy(&out, stress_distance(&rng, out.size()), stress_length(&rng));
    } else if (kind == 2) {
      append_exact_copy(&out, stress_distance(&rng, out.size()), stress_length(&rng));
    } else if (kind == 3) {
      out.insert(out.end(), stress_length(&rng), static_cast<uint8_t>(rng() % alphabet));
    } else {
      // The same source again and again at growing distances: far ties, near ones after them.
      const size_t d = stress_distance(&rng, out.size());
      for (int r = 0; r < 3; ++r) append_exact_copy(&out, d + static_cast<size_t>(r) * 37, 33);
      append_copy(&out, d, 35);
    }
  }
  out.resize(n);
  return out;
}

// Long stretches that do not compress, each ended by a copy at a distance from all over the
// window and its edges: where a run of literals is proven several positions at a time, the run
// must end exactly where the first match starts, at any offset within those positions.
bytes literal_runs_ended_by_copies(uint32_t seed) {
  std::mt19937 rng(seed);
  bytes out = random_bytes(DOZU_FAR_MAX_DISTANCE + 40 + rng() % 64, 256, &rng);
  for (int piece = 0; piece < 40; ++piece) {
    const size_t distance = stress_distance(&rng, out.size());
    if (rng() % 2 == 0) {
      append_exact_copy(&out, distance, 3 + rng() % 6);
    } else {
      append_copy(&out, distance, stress_length(&rng));
    }
    const bytes fresh = random_bytes(30 + rng() % 50, 256, &rng);
    out.insert(out.end(), fresh.begin(), fresh.end());
  }
  // Cut so that the last run may meet the end of the input.
  out.resize(out.size() - rng() % 40);
  return out;
}

class search_path_test : public testing::TestWithParam<dozu::search_path> {
 protected:
  void SetUp() override {
    if (!dozu::search_path_available(GetParam()))
      GTEST_SKIP() << "the " << path_name(GetParam()) << " search is not available here";
  }
};

TEST_P(search_path_test, equals_the_oracle_on_the_table) {
  for (const table_case& c : table_cases()) {
    SCOPED_TRACE(c.name);
    expect_path_equals_oracle(GetParam(), c.input);
  }
}

TEST_P(search_path_test, equals_the_oracle_on_random_stress_inputs) {
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    expect_path_equals_oracle(GetParam(), stress_input(seed));
  }
}

// The stress pieces behind a long stretch of literals, so that every kind of match follows a
// literal with the whole window in reach.
TEST_P(search_path_test, equals_the_oracle_on_stress_inputs_behind_literals) {
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    expect_path_equals_oracle(GetParam(),
                              concat({random_bytes(2100, 256, seed + 1000), stress_input(seed)}));
  }
}

TEST_P(search_path_test, equals_the_oracle_where_long_literal_runs_end) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    expect_path_equals_oracle(GetParam(), literal_runs_ended_by_copies(seed));
  }
}

TEST_P(search_path_test, empty_input_writes_nothing) {
  uint8_t out[4] = {untouched, untouched, untouched, untouched};
  const uint8_t in[1] = {1};
  EXPECT_EQ(dozu::compress_on_path(in, out, 0, GetParam()), 0);
  EXPECT_EQ(dozu::compress_on_path(in, out, -1, GetParam()), 0);
  EXPECT_EQ(out[0], untouched);
}

#ifdef DOZU_HAVE_GUARD_PAGES
// A mapping of whole pages with an inaccessible page on either side.
struct guarded_pages {
  uint8_t* base = nullptr;  // the first accessible byte
  size_t size = 0;          // accessible bytes
  size_t page = 0;
};

guarded_pages map_guarded(size_t bytes_needed) {
  guarded_pages g;
  g.page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  g.size = (bytes_needed + g.page - 1) / g.page * g.page;
  void* all = mmap(nullptr, g.size + 2 * g.page, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (all == MAP_FAILED) return g;
  auto* first = static_cast<uint8_t*>(all);
  mprotect(first, g.page, PROT_NONE);
  mprotect(first + g.page + g.size, g.page, PROT_NONE);
  g.base = first + g.page;
  return g;
}

void unmap_guarded(const guarded_pages& g) {
  if (g.base != nullptr) munmap(g.base - g.page, g.size + 2 * g.page);
}

// The input placed flush against the guard page after it, then against the one before it: a
// read past either end stops the process instead of passing unseen.
TEST_P(search_path_test, reads_nothing_outside_the_input) {
  std::vector<bytes> inputs;
  for (int n : {1, 2, 3, 4, 5, 8, 9, 63, 64, 65, 100, 2050, 2051, 5000})
    inputs.push_back(bytes(static_cast<size_t>(n), 0x61));
  for (int tail : {3, 7, 8, 9, 33, 34, 35, 40, 2050}) {
    bytes in = random_bytes(2100, 256, static_cast<uint32_t>(tail));
    append_copy(&in, 20, static_cast<size_t>(tail));  // a far match that meets the end
    inputs.push_back(in);
    bytes near = random_bytes(70, 3, static_cast<uint32_t>(tail));
    append_copy(&near, 1 + static_cast<size_t>(tail) % 16, static_cast<size_t>(tail));
    inputs.push_back(near);
  }
  for (size_t tail : {1u, 2u, 3u, 4u, 5u, 34u}) inputs.push_back(literal_then_copy(40, tail, 7));
  // Literals all the way to the end, proven several at a time as close to it as allowed.
  for (size_t extra : {0u, 15u, 16u, 17u, 21u, 22u, 23u, 40u})
    inputs.push_back(random_bytes(DOZU_FAR_MAX_DISTANCE + extra, 256, 100 + extra));
  for (const bytes& input : inputs) {
    SCOPED_TRACE(input.size());
    const guarded_pages g = map_guarded(input.size());
    ASSERT_NE(g.base, nullptr);
    const auto n = static_cast<int32_t>(input.size());
    const bytes expected = oracle_compress(input);
    for (uint8_t* at : {g.base + g.size - input.size(), g.base}) {
      std::copy(input.begin(), input.end(), at);
      EXPECT_EQ(compress_on(GetParam(), at, n), expected);
    }
    unmap_guarded(g);
  }
}
#endif

INSTANTIATE_TEST_SUITE_P(paths, search_path_test,
                         testing::Values(dozu::search_best, dozu::search_portable,
                                         dozu::search_sse2, dozu::search_avx2, dozu::search_neon),
                         [](const auto& info) { return std::string(path_name(info.param)); });

TEST(search_path, an_unknown_path_is_refused_without_writing) {
  const auto unknown = static_cast<dozu::search_path>(99);
  EXPECT_FALSE(dozu::search_path_available(unknown));
  const bytes in = from_text("abcabcabc");
  uint8_t out[16] = {untouched};
  EXPECT_EQ(dozu::compress_on_path(in.data(), out, static_cast<int32_t>(in.size()), unknown), -1);
  EXPECT_EQ(out[0], untouched);
}

}  // namespace
