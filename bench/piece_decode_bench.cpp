// The decoder in pieces beside the whole-stream call, per input: each input is packed once, then
// in every round every input is decoded once each way (which way first turns each round), and
// the median times give the ratio pieces/whole in speed.
//
//   piece_decode_bench [--path=NAME] [--in=BYTES] [--room=BYTES] [--rounds=N] [FILE...]
//
// FILE defaults to the corpus; --path forces a decoder path (as named in the path table) on
// both ways; the stream goes in pieces of --in bytes with rooms of --room (both 64 KiB by
// default), each room the next stretch of the whole output, as dozu_decoder_feed's callers give.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dozu/decoder/fast_paths.h"
#include "dozu/decoder/streaming.h"
#include "dozu/dozu.h"
#include "tests/support/test_support.h"

namespace {

struct options {
  const dozu::decoder_path* path = &dozu::best_decoder_path();
  int32_t in_piece = 1 << 16;
  int32_t room = 1 << 16;
  int rounds = 31;
  std::vector<std::string> files;
};

struct input {
  std::string name;
  bytes stream;
  int32_t size;
  std::vector<double> whole_seconds;
  std::vector<double> piece_seconds;
};

const dozu::decoder_path* path_named(const std::string& name) {
  for (const dozu::decoder_path& path : dozu::decoder_paths())
    if (name == path.name && dozu::decoder_path_available(path)) return &path;
  return nullptr;
}

bool parse(int argc, char** argv, options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&arg](const char* flag) { return arg.substr(std::strlen(flag)); };
    if (arg.rfind("--path=", 0) == 0) {
      o->path = path_named(value("--path="));
      if (o->path == nullptr) {
        std::fprintf(stderr, "piece_decode_bench: no path %s here\n", value("--path=").c_str());
        return false;
      }
    } else if (arg.rfind("--in=", 0) == 0) {
      o->in_piece = std::atoi(value("--in=").c_str());
    } else if (arg.rfind("--room=", 0) == 0) {
      o->room = std::atoi(value("--room=").c_str());
    } else if (arg.rfind("--rounds=", 0) == 0) {
      o->rounds = std::atoi(value("--rounds=").c_str());
    } else if (arg.rfind("--", 0) == 0) {
      std::fprintf(stderr, "piece_decode_bench: unknown option %s\n", arg.c_str());
      return false;
    } else {
      o->files.push_back(arg);
    }
  }
  return o->in_piece > 0 && o->room > 0 && o->rounds > 0;
}

// The same stream as da_dazu_compress, sooner on large inputs.
bytes pack_fast(const bytes& data) {
  const auto n = static_cast<int32_t>(data.size());
  bytes stream(static_cast<size_t>(dozu_compress_bound(n)));
  const int32_t m = dozu_compress_parallel(data.data(), stream.data(), n, 0);
  if (m < 0) std::abort();
  stream.resize(static_cast<size_t>(m));
  return stream;
}

int32_t decode_whole(const options& o, const input& f, uint8_t* out) {
  return dozu::decompress_on_path(*o.path, f.stream.data(), static_cast<int32_t>(f.stream.size()),
                                  out, f.size);
}

int32_t decode_in_pieces(const options& o, const input& f, uint8_t* out) {
  alignas(DOZU_WORKSPACE_ALIGNMENT) static uint8_t state[DOZU_DECODER_STATE_SIZE];
  dozu_decoder_init(state, sizeof state, f.size);
  const auto in_len = static_cast<int32_t>(f.stream.size());
  int32_t at = 0;
  int32_t made_so_far = 0;
  int32_t status = DOZU_DECODER_NEEDS_INPUT;
  while (status == DOZU_DECODER_NEEDS_INPUT || status == DOZU_DECODER_NEEDS_ROOM) {
    if (status == DOZU_DECODER_NEEDS_INPUT && at == in_len) break;
    const int32_t piece = std::min(in_len - at, o.in_piece);
    const int32_t room = std::min(f.size - made_so_far, o.room);
    int32_t used = 0;
    int32_t made = 0;
    status = dozu::decoder_feed_on_path(*o.path, state, f.stream.data() + at, piece, &used,
                                        out + made_so_far, room, &made);
    at += used;
    made_so_far += made;
  }
  return dozu_decoder_result(state);
}

template <class F>
double seconds_of(F&& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  options o;
  if (!parse(argc, argv, &o)) return 2;
  std::vector<input> inputs;
  if (o.files.empty()) {
    for (corpus_file& f : load_corpus())
      inputs.push_back({f.name, pack_fast(f.data), static_cast<int32_t>(f.data.size()), {}, {}});
  } else {
    for (const std::string& name : o.files) {
      const bytes data = read_whole(name);
      inputs.push_back({name, pack_fast(data), static_cast<int32_t>(data.size()), {}, {}});
    }
  }
  size_t largest = 0;
  for (const input& f : inputs) largest = std::max(largest, static_cast<size_t>(f.size));
  bytes whole_out(largest);
  bytes piece_out(largest);
  for (const input& f : inputs)
    if (decode_whole(o, f, whole_out.data()) != f.size ||
        decode_in_pieces(o, f, piece_out.data()) != f.size ||
        !std::equal(whole_out.begin(), whole_out.begin() + f.size, piece_out.begin())) {
      std::fprintf(stderr, "piece_decode_bench: %s decodes wrong\n", f.name.c_str());
      return 1;
    }
  // One sweep over every input each way a round, so that between two decodings of one input
  // come all the others, which the branch predictor then has to learn over again.
  const auto sweep = [&](bool in_pieces) {
    for (input& f : inputs) {
      if (in_pieces)
        f.piece_seconds.push_back(seconds_of([&] { decode_in_pieces(o, f, piece_out.data()); }));
      else
        f.whole_seconds.push_back(seconds_of([&] { decode_whole(o, f, whole_out.data()); }));
    }
  };
  for (int round = 0; round < o.rounds; ++round) {
    sweep(round % 2 == 1);
    sweep(round % 2 == 0);
  }
  std::printf("path %s, pieces of %d bytes, rooms of %d, %d rounds\n", o.path->name, o.in_piece,
              o.room, o.rounds);
  std::printf("%-32s %10s %10s %8s\n", "input", "whole MB/s", "piece MB/s", "ratio");
  for (const input& f : inputs) {
    const double whole = median(f.whole_seconds);
    const double pieces = median(f.piece_seconds);
    std::printf("%-32s %10.0f %10.0f %7.1f%%\n", f.name.c_str(), f.size / whole / 1e6,
                f.size / pieces / 1e6, 100 * whole / pieces);
  }
  return 0;
}
