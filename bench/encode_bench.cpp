// MB/s of the encoder through each public call and on each search path, for every corpus file
// and for random, zero and skewed inputs: "stack/<input>" and "workspace/<input>" for the two
// public calls, "<path>/<input>" with the trigram chain in front of the path's block searches,
// "<path>_blocks/<input>" with the block searches alone, and "pieces_64k/<input>" for the
// encoder in pieces. Run:
// build/bench/encode_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "dozu/dozu.h"
#include "dozu/encoder/internal_calls.h"
#include "tests/support/feed_encoder.h"
#include "tests/support/test_support.h"

namespace {

struct named_input {
  std::string name;
  bytes data;
};

// Few distinct bytes, most of them one value: many short candidates agree on their first bytes.
bytes skewed_input(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::geometric_distribution<int> pick(0.5);
  bytes out(n);
  for (uint8_t& b : out) b = static_cast<uint8_t>('a' + std::min(pick(rng), 15));
  return out;
}

std::vector<named_input> inputs() {
  std::vector<named_input> all;
  for (const corpus_file& f : load_corpus()) all.push_back({f.name, f.data});
  all.push_back({"random_1MiB", random_bytes(1 << 20, 256, 1)});
  all.push_back({"zero_4MiB", bytes(4 << 20, 0)});
  all.push_back({"skewed_1MiB", skewed_input(1 << 20, 2)});
  // Every trigram in hundreds of places in each window: the densest windows for the chain.
  all.push_back({"two_letters_1MiB", random_bytes(1 << 20, 2, 3)});
  return all;
}

void encode(benchmark::State& state, const bytes* in, const encoder_call* call) {
  const auto n = static_cast<int32_t>(in->size());
  bytes out(static_cast<size_t>(dozu_compress_bound(n)));
  int32_t m = 0;
  for (auto _ : state) {
    m = run_encoder(*call, in->data(), out.data(), n);
    benchmark::DoNotOptimize(m);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
  state.counters["ratio"] = static_cast<double>(m) / n;
}

// The encoder in pieces, as a writer of a file or a pipe calls it.
constexpr int32_t piece_bytes = 1 << 16;

void encode_streaming(benchmark::State& state, const bytes* in) {
  const auto n = static_cast<int32_t>(in->size());
  // Room for a whole room past the stream's bound, as the last call may be given.
  bytes out(static_cast<size_t>(dozu_compress_bound(n) + piece_bytes));
  std::vector<uint64_t> encoder_state(DOZU_ENCODER_STATE_SIZE / sizeof(uint64_t));
  int32_t m = 0;
  for (auto _ : state) {
    dozu_encoder_init(encoder_state.data(), DOZU_ENCODER_STATE_SIZE);
    m = feed_encoder(in->data(), n, piece_bytes, encoder_state.data(), out.data());
    benchmark::DoNotOptimize(m);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
  state.counters["ratio"] = static_cast<double>(m) / n;
}

}  // namespace

int main(int argc, char** argv) {
  static const std::vector<named_input> all = inputs();
  for (const encoder_call& call : every_encoder_call()) {
    if (!encoder_call_available(call)) continue;
    for (const named_input& in : all)
      benchmark::RegisterBenchmark((call.name + "/" + in.name).c_str(), encode, &in.data, &call)
          ->Unit(benchmark::kMillisecond);
  }
  for (const named_input& in : all)
    benchmark::RegisterBenchmark(("pieces_64k/" + in.name).c_str(), encode_streaming, &in.data)
        ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
