// Decode speed in output MB/s: each corpus file packed by the encoder, long runs, literal-only and
// far-match-heavy streams; each for the product decoder and for the byte-at-a-time loop.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dozu/dozu.h"
#include "tests/oracle_decoder.h"
#include "tests/stream_writer.h"

namespace {

using bytes = std::vector<uint8_t>;
using decode_fn = int32_t (*)(const uint8_t*, int32_t, uint8_t*, int32_t);

struct packed {
  bytes stream;
  int32_t decoded = 0;
};

bytes read_file_bytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

packed pack(const bytes& data) {
  packed p;
  const auto n = static_cast<int32_t>(data.size());
  p.stream.resize(static_cast<size_t>(dozu_compress_bound(n)));
  p.stream.resize(static_cast<size_t>(da_dazu_compress(data.data(), p.stream.data(), n)));
  p.decoded = n;
  return p;
}

// The encoder is slow on big inputs, so every file is packed once per process.
const packed& packed_corpus_file(const std::string& name) {
  static std::map<std::string, packed> cache;
  auto it = cache.find(name);
  if (it == cache.end())
    it = cache.emplace(name, pack(read_file_bytes(std::filesystem::path(DOZU_CORPUS_DIR) / name)))
             .first;
  return it->second;
}

constexpr int stream_output_size = 1 << 22;

packed from_writer(const stream_writer& w) {
  return {w.stream, static_cast<int32_t>(w.decoded)};
}

// Runs of every near distance with lengths up to the encoder's limit.
packed runs_stream() {
  std::mt19937 rng(1);
  stream_writer w;
  for (int i = 0; i < 16; ++i) write_literal(&w, static_cast<uint8_t>(rng()));
  while (w.decoded < stream_output_size) {
    write_near_match(&w, static_cast<int>(rng() % 16) + 1, static_cast<int>(rng() % 2048) + 3);
    write_literal(&w, static_cast<uint8_t>(rng()));
  }
  return from_writer(w);
}

// Random bytes: the encoder finds nothing, so the stream is literals and flag bytes only.
packed literal_stream() {
  std::mt19937 rng(2);
  bytes data(stream_output_size);
  for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
  stream_writer w;
  for (uint8_t b : data) write_literal(&w, b);
  return from_writer(w);
}

// After a window of literals, nothing but far matches of random distance and length.
packed far_match_stream() {
  std::mt19937 rng(3);
  stream_writer w;
  for (int i = 0; i < DOZU_FAR_MAX_DISTANCE; ++i) write_literal(&w, static_cast<uint8_t>(rng()));
  while (w.decoded < stream_output_size) {
    const int distance =
        DOZU_FAR_MIN_DISTANCE +
        static_cast<int>(rng() % (DOZU_FAR_MAX_DISTANCE - DOZU_FAR_MIN_DISTANCE + 1));
    write_far_match(&w, distance, DOZU_MIN_MATCH + static_cast<int>(rng() % 32));
  }
  return from_writer(w);
}

void run_decode(benchmark::State& state, const packed& p, decode_fn decode) {
  bytes out(static_cast<size_t>(p.decoded));
  for (auto _ : state) {
    const int32_t r =
        decode(p.stream.data(), static_cast<int32_t>(p.stream.size()), out.data(), p.decoded);
    if (r != p.decoded) {
      state.SkipWithError("decoded length differs");
      break;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * p.decoded);
}

const packed& stream_named(const std::string& name) {
  static const packed runs = runs_stream();
  static const packed literals = literal_stream();
  static const packed far = far_match_stream();
  if (name == "runs") return runs;
  if (name == "literals") return literals;
  return far;
}

void register_all() {
  const std::pair<const char*, decode_fn> decoders[] = {{"fast", da_dazu_decompress},
                                                        {"byte_loop", oracle_decompress}};
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(DOZU_CORPUS_DIR, ec))
    if (entry.is_regular_file()) files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  for (const auto& [decoder, fn] : decoders) {
    for (const std::string& file : files) {
      benchmark::RegisterBenchmark(("decode/" + std::string(decoder) + "/corpus/" + file).c_str(),
                                   [file, fn = fn](benchmark::State& state) {
                                     run_decode(state, packed_corpus_file(file), fn);
                                   });
    }
    for (const char* name : {"runs", "literals", "far_matches"}) {
      benchmark::RegisterBenchmark(("decode/" + std::string(decoder) + "/" + name).c_str(),
                                   [name = std::string(name), fn = fn](benchmark::State& state) {
                                     run_decode(state, stream_named(name), fn);
                                   });
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
