// The encoder's exact token stream: the fixtures, the reference encoder on the corpus, the size
// bound, and the round trip through the decoder. Generated inputs run on every search path in
// search_paths_test.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <thread>

#include "dozu/dozu.h"
#include "dozu/encoder/chain.h"
#include "dozu/encoder/internal_calls.h"
#include "tests/support/fixtures.h"
#include "tests/support/guarded_block.h"
#include "tests/support/oracle_encoder.h"
#include "tests/support/test_support.h"

namespace {

class encoder_fixtures_test : public testing::TestWithParam<encoder_fixture> {};

TEST_P(encoder_fixtures_test, gives_the_exact_stream) {
  const encoder_fixture& e = GetParam();
  EXPECT_EQ(to_hex(compress(e.input)), to_hex(e.stream));
  EXPECT_EQ(to_hex(oracle_compress(e.input)), to_hex(e.stream));
  EXPECT_EQ(decompress(e.stream, e.input.size()), e.input);
}

INSTANTIATE_TEST_SUITE_P(table, encoder_fixtures_test, testing::ValuesIn(encoder_fixtures()),
                         [](const auto& info) { return test_case_name(info.param.name); });

void expect_equal_to_oracle(const bytes& input) {
  const bytes stream = compress(input);
  ASSERT_EQ(stream, oracle_compress(input));
  EXPECT_LE(static_cast<int64_t>(stream.size()),
            dozu_compress_bound(static_cast<int32_t>(input.size())));
  EXPECT_EQ(decompress(stream, input.size()), input);
}

TEST(encoder_corpus, equals_the_oracle_and_round_trips) {
  const std::vector<corpus_file> files = load_corpus();
  if (files.empty()) GTEST_SKIP() << "no corpus folder";
  for (const corpus_file& f : files) {
    SCOPED_TRACE(f.name);
    expect_equal_to_oracle(f.data);
  }
}

// Random bytes, each drawn again while it would repeat an earlier 3-byte window.
bytes without_repeated_triples(size_t n) {
  std::mt19937 rng(99);
  std::set<uint32_t> seen;
  bytes out;
  while (out.size() < n) {
    const auto b = static_cast<uint8_t>(rng());
    if (out.size() >= 2) {
      const uint32_t triple = out[out.size() - 2] << 16 | out[out.size() - 1] << 8 | b;
      if (!seen.insert(triple).second) continue;
    }
    out.push_back(b);
  }
  return out;
}

TEST(encoder_bound, is_reached_exactly_when_no_match_is_chosen) {
  for (int n : {1, 2, 7, 8, 9, 16, 17, 255, 256, 1000}) {
    const bytes distinct = without_repeated_triples(static_cast<size_t>(n));
    const bytes stream = compress(distinct);
    EXPECT_EQ(static_cast<int64_t>(stream.size()), dozu_compress_bound(n)) << n;
    EXPECT_EQ(static_cast<int64_t>(stream.size()), n + (n + 7) / 8 + 1) << n;
  }
}

TEST(encoder_bound, empty_input_writes_nothing) {
  uint8_t out[4] = {9, 9, 9, 9};
  const uint8_t in[1] = {1};
  EXPECT_EQ(da_dazu_compress(in, out, 0), 0);
  EXPECT_EQ(da_dazu_compress(in, out, -5), 0);
  EXPECT_EQ(out[0], 9);
  EXPECT_EQ(dozu_compress_bound(0), 0);
  EXPECT_EQ(dozu_compress_bound(INT32_MAX), int64_t{INT32_MAX} + 268435456 + 1);
}

// A stream longer than the ceiling is refused with -1, and nothing is written past the ceiling.
TEST(encoder_ceiling, refuses_a_longer_stream_without_writing_past_it) {
  const bytes input = random_bytes(100, 256, 7);  // no matches: a 114-byte stream
  const int64_t full = dozu_compress_bound(100);
  for (int64_t ceiling : {int64_t{2}, int64_t{3}, int64_t{50}, full - 1, full, full + 5}) {
    SCOPED_TRACE(ceiling);
    bytes out(static_cast<size_t>(full) + 16, 0xEE);
    const int32_t r = dozu::compress_limited(input.data(), out.data(), 100, ceiling);
    EXPECT_EQ(r, ceiling >= full ? full : -1);
    for (size_t i = static_cast<size_t>(std::min(ceiling, full)); i < out.size(); ++i)
      ASSERT_EQ(out[i], 0xEE) << i;
  }
}

// Calls on separate buffers at once, through both public calls, each give their own stream: the
// encoder keeps nothing of one call that another could see.
TEST(encoder_concurrency, calls_at_once_give_the_streams_of_calls_alone) {
  std::vector<bytes> inputs;
  for (uint32_t seed = 1; seed <= 4; ++seed) inputs.push_back(random_bytes(150000, seed * 2, seed));
  std::vector<bytes> alone;
  for (const bytes& input : inputs) alone.push_back(compress(input));
  std::vector<bytes> together(inputs.size() * 2);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < together.size(); ++i) {
    threads.emplace_back([&, i] {
      const bytes& input = inputs[i / 2];
      const auto n = static_cast<int32_t>(input.size());
      bytes out(static_cast<size_t>(dozu_compress_bound(n)));
      std::vector<uint64_t> workspace(static_cast<size_t>(dozu_compress_workspace_size(n)) / 8 + 1);
      for (int round = 0; round < 3; ++round) {
        const int32_t m =
            i % 2 == 0 ? da_dazu_compress(input.data(), out.data(), n)
                       : dozu_compress_with_workspace(input.data(), out.data(), n, workspace.data(),
                                                      dozu_compress_workspace_size(n));
        together[i] = bytes(out.begin(), out.begin() + std::max(m, 0));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < together.size(); ++i) EXPECT_EQ(together[i], alone[i / 2]) << i;
}

// The workspace call on a workspace of exactly its size, flush against a guard page: a table
// that reached past the size it asked for would stop the test.
// The size that the workspace call asked for before it had the long chain, which callers may
// have sized their workspaces by.
int32_t trigram_workspace_size(int32_t n) {
  return dozu::trigram_chain_entries(dozu::chain_head_bits(n, dozu::chain_most_bits)) *
         static_cast<int32_t>(sizeof(dozu::chain_position));
}

TEST(encoder_workspace, an_exact_workspace_gives_the_stack_call_s_stream) {
  for (const size_t n : {size_t{1}, size_t{100}, size_t{5000}, size_t{40000}, size_t{300000}}) {
    for (const bool table : {false, true}) {
      // A table's dense windows switch the long chain on where the workspace holds it.
      const bytes input = table ? table_rows(4, n, static_cast<uint32_t>(n))
                                : random_bytes(n, 4, static_cast<uint32_t>(n));
      const auto len = static_cast<int32_t>(n);
      // The size that it asks for, and the smaller one that it took before, which still serves.
      for (const int32_t size : {dozu_compress_workspace_size(len), trigram_workspace_size(len)}) {
        SCOPED_TRACE(std::to_string(n) + (table ? " bytes of a table" : " bytes") +
                     ", a workspace of " + std::to_string(size));
        const guarded_block workspace = guarded_alloc(size);
        ASSERT_EQ(reinterpret_cast<uintptr_t>(workspace.data) % DOZU_WORKSPACE_ALIGNMENT, 0u);
        bytes out(static_cast<size_t>(dozu_compress_bound(len)));
        const int32_t m = dozu_compress_with_workspace(input.data(), out.data(), len,
                                                       workspace.data, workspace.size);
        ASSERT_GT(m, 0);
        out.resize(static_cast<size_t>(m));
        EXPECT_EQ(out, compress(input));
        guarded_free(workspace);
      }
    }
  }
}

// One size for every input that gets the widest tables, none below the narrowest.
TEST(encoder_workspace, its_size_grows_with_the_input_up_to_a_ceiling) {
  const int32_t smallest = dozu_compress_workspace_size(0);
  EXPECT_EQ(dozu_compress_workspace_size(-1), smallest);
  EXPECT_EQ(dozu_compress_workspace_size(1), smallest);
  EXPECT_GT(dozu_compress_workspace_size(1 << 20), smallest);
  EXPECT_EQ(dozu_compress_workspace_size(1 << 20), dozu_compress_workspace_size(INT32_MAX));
  for (int32_t n = 1; n < (1 << 20); n = n * 3 + 1)
    EXPECT_LE(dozu_compress_workspace_size(n), dozu_compress_workspace_size(n * 3 + 1)) << n;
}

// Each workspace the call cannot use is refused before anything is read or written.
TEST(encoder_workspace, a_workspace_it_cannot_use_is_refused_without_writing) {
  const bytes input = from_text("abcabcabc");
  const auto n = static_cast<int32_t>(input.size());
  const int32_t size = dozu_compress_workspace_size(n);
  std::vector<uint64_t> block(static_cast<size_t>(size) / sizeof(uint64_t) + 2);
  auto* aligned = reinterpret_cast<uint8_t*>(block.data());
  struct bad_case {
    const char* what;
    void* workspace;
    int32_t size;
  };
  const bad_case cases[] = {
      {"null", nullptr, size},
      {"null and no size", nullptr, 0},
      {"two bytes off the alignment", aligned + 2, size},
      {"one byte off the alignment", aligned + 1, size},
      {"one byte short of the size taken before", aligned, trigram_workspace_size(n) - 1},
      {"no size", aligned, 0},
      {"a negative size", aligned, -1},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.what);
    bytes out(32, 0xEE);
    EXPECT_EQ(dozu_compress_with_workspace(input.data(), out.data(), n, c.workspace, c.size),
              DOZU_BAD_WORKSPACE);
    EXPECT_EQ(out, bytes(32, 0xEE));
  }
  // An empty input needs a workspace too, so that a bad one never passes unnoticed.
  bytes out(4, 0xEE);
  EXPECT_EQ(dozu_compress_with_workspace(input.data(), out.data(), 0, nullptr, 0),
            DOZU_BAD_WORKSPACE);
  EXPECT_EQ(dozu_compress_with_workspace(input.data(), out.data(), 0, aligned, size), 0);
  EXPECT_EQ(out, bytes(4, 0xEE));
}

}  // namespace
