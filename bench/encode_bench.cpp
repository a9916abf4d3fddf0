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

// The encoder in pieces, as a writer of a file or a pipe calls it: the input in pieces of
// piece_bytes, the stream written on in rooms of as many bytes, each late byte put in place.
constexpr int32_t piece_bytes = 1 << 16;

int32_t encode_in_pieces(const uint8_t* in, uint8_t* out, int32_t in_len, void* state) {
  dozu_encoder_init(state, DOZU_ENCODER_STATE_SIZE);
  int32_t at = 0;
  int32_t made_so_far = 0;
  int32_t status = DOZU_ENCODER_NEEDS_INPUT;
  while (status == DOZU_ENCODER_NEEDS_INPUT || status == DOZU_ENCODER_NEEDS_ROOM) {
    const int32_t piece = in_len - at < piece_bytes ? in_len - at : piece_bytes;
    int32_t used = 0;
    int32_t made = 0;
    status = dozu_encoder_feed(state, in + at, piece, &used, at + piece == in_len,
                               out + made_so_far, piece_bytes, &made);
    at += used;
    made_so_far += made;
    int64_t offset = 0;
    uint8_t value = 0;
    if (dozu_encoder_late_byte(state, &offset, &value)) out[offset] = value;
  }
  return status == DOZU_ENCODER_DONE ? made_so_far : -1;
}

void encode_streaming(benchmark::State& state, const bytes* in) {
  const auto n = static_cast<int32_t>(in->size());
  // Room for a whole room past the stream's bound, as the last call may be given.
  bytes out(static_cast<size_t>(dozu_compress_bound(n) + piece_bytes));
  std::vector<uint64_t> encoder_state(DOZU_ENCODER_STATE_SIZE / sizeof(uint64_t));
  int32_t m = 0;
  for (auto _ : state) {
    m = encode_in_pieces(in->data(), out.data(), n, encoder_state.data());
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
