// Decode speed in output MB/s: each corpus file packed by the encoder, the corpus's text files in
// turn, long runs, literal-only and far-match-heavy streams; each for the product decoder, for
// each decoder path that this build and processor have, and for the byte-at-a-time loop.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "dozu/decoder/fast_paths.h"
#include "dozu/dozu.h"
#include "tests/support/oracle_decoder.h"
#include "tests/support/stream_writer.h"
#include "tests/support/test_support.h"

namespace {

using decode_fn = int32_t (*)(const uint8_t*, int32_t, uint8_t*, int32_t);

struct packed {
  bytes stream;
  int32_t decoded = 0;
};

packed pack_input(const bytes& data) {
  return {compress(data), static_cast<int32_t>(data.size())};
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
  const bytes data = random_bytes(stream_output_size, 256, &rng);
  stream_writer w;
  for (uint8_t b : data) write_literal(&w, b);
  return from_writer(w);
}

// 1 MiB of random bytes as the encoder packs it: all literals, as stored or already compressed
// data comes out.
packed random_mib_stream() {
  std::mt19937 rng(4);
  return pack_input(random_bytes(1 << 20, 256, &rng));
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

// The text files of the corpus, decoded one after another in each iteration. Decoding one
// small file over and over lets the branch predictor learn much of its token sequence, so the
// single-file figures flatter a branchy loop on the smaller files; taken in turn, the files
// are each as new to the predictor as a file that is unpacked once.
void run_decode_in_turn(benchmark::State& state, const std::vector<const packed*>& files,
                        decode_fn decode) {
  std::vector<bytes> outs;
  int64_t total = 0;
  for (const packed* p : files) {
    outs.emplace_back(static_cast<size_t>(p->decoded));
    total += p->decoded;
  }
  for (auto _ : state) {
    for (size_t i = 0; i < files.size(); ++i) {
      const packed& p = *files[i];
      const int32_t r =
          decode(p.stream.data(), static_cast<int32_t>(p.stream.size()), outs[i].data(), p.decoded);
      if (r != p.decoded) {
        state.SkipWithError("decoded length differs");
        return;
      }
      benchmark::DoNotOptimize(outs[i].data());
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * total);
}

const packed& stream_named(const std::string& name) {
  static const packed runs = runs_stream();
  static const packed literals = literal_stream();
  static const packed far = far_match_stream();
  static const packed random_mib = random_mib_stream();
  if (name == "runs") return runs;
  if (name == "literals") return literals;
  if (name == "random_1mib") return random_mib;
  return far;
}

// The decoder on the i-th path of the table, as a plain function like the others.
template <size_t i>
int32_t decode_on_path(const uint8_t* in, int32_t in_len, uint8_t* out, int32_t out_cap) {
  return dozu::decompress_on_path(dozu::decoder_paths()[i], in, in_len, out, out_cap);
}

template <size_t... i>
std::vector<std::pair<std::string, decode_fn>> path_decoders(std::index_sequence<i...>) {
  std::vector<std::pair<std::string, decode_fn>> decoders;
  const auto paths = dozu::decoder_paths();
  ((i < paths.size() && dozu::decoder_path_available(paths[i])
        ? decoders.push_back({std::string("path_") + paths[i].name, decode_on_path<i>})
        : void()),
   ...);
  return decoders;
}

// The decoder in pieces, as a reader of a file or a pipe calls it: the stream in pieces of
// piece_bytes, the output written on in rooms of as many bytes.
constexpr int32_t piece_bytes = 1 << 16;

int32_t decode_in_pieces(const uint8_t* in, int32_t in_len, uint8_t* out, int32_t out_cap) {
  alignas(DOZU_WORKSPACE_ALIGNMENT) static thread_local uint8_t state[DOZU_DECODER_STATE_SIZE];
  dozu_decoder_init(state, sizeof state, out_cap);
  int32_t at = 0;
  int32_t made_so_far = 0;
  int32_t status = DOZU_DECODER_NEEDS_INPUT;
  while (status == DOZU_DECODER_NEEDS_INPUT || status == DOZU_DECODER_NEEDS_ROOM) {
    if (status == DOZU_DECODER_NEEDS_INPUT && at == in_len) break;
    const int32_t piece = in_len - at < piece_bytes ? in_len - at : piece_bytes;
    const int32_t room = out_cap - made_so_far < piece_bytes ? out_cap - made_so_far : piece_bytes;
    int32_t used = 0;
    int32_t made = 0;
    status = dozu_decoder_feed(state, in + at, piece, &used, out + made_so_far, room, &made);
    at += used;
    made_so_far += made;
  }
  return dozu_decoder_result(state);
}

// Room for more paths than the table holds; register_all says when it no longer is.
constexpr size_t most_paths = 8;

void register_all() {
  if (dozu::decoder_paths().size() > most_paths)
    std::fprintf(stderr, "decode_bench: more decoder paths than most_paths; some go unmeasured\n");
  std::vector<std::pair<std::string, decode_fn>> decoders = {{"fast", da_dazu_decompress}};
  for (const auto& d : path_decoders(std::make_index_sequence<most_paths>())) decoders.push_back(d);
  decoders.push_back({"pieces_64k", decode_in_pieces});
  decoders.push_back({"byte_loop", oracle_decompress});
  // The encoder is slow on big inputs, so every file is packed once per process.
  static std::vector<std::pair<std::string, packed>> corpus;
  for (const corpus_file& f : load_corpus()) corpus.push_back({f.name, pack_input(f.data)});
  static std::vector<const packed*> text;
  for (const auto& [file, p] : corpus)
    for (const char* name :
         {"alice29.txt", "asyoulik.txt", "lcet10.txt", "plrabn12.txt", "urls.10K"})
      if (file == name) text.push_back(&p);
  for (const auto& [decoder, fn] : decoders) {
    if (!text.empty())
      benchmark::RegisterBenchmark(
          ("decode/" + std::string(decoder) + "/text_in_turn").c_str(),
          [fn = fn](benchmark::State& state) { run_decode_in_turn(state, text, fn); });
    for (const auto& [file, p] : corpus) {
      benchmark::RegisterBenchmark(
          ("decode/" + std::string(decoder) + "/corpus/" + file).c_str(),
          [&p = p, fn = fn](benchmark::State& state) { run_decode(state, p, fn); });
    }
    for (const char* name : {"runs", "literals", "random_1mib", "far_matches"}) {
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
