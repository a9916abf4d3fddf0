// The encoder in pieces beside the whole-input call on the same path: for each input, the whole
// call's MB/s and the speed of the calls in pieces as a percentage of it, with the input fed and
// the stream taken 64 KiB and 1 MiB at a time. The three run in turn, round after round, and each
// keeps its fastest round, so that a noisy machine slows all three alike. Every stream is checked
// against the whole call's.
// Run: taskset -c N build/bench/pieces_bench [--rounds=R] [--path=avx2] [FILE...]
// (the corpus files when no file is named).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dozu/dozu.h"
#include "dozu/encoder/internal_calls.h"
#include "dozu/encoder/search_paths.h"
#include "tests/support/feed_encoder.h"
#include "tests/support/test_support.h"

namespace {

using clock_type = std::chrono::steady_clock;

struct bench_input {
  std::string name;
  bytes data;
};

struct encoder_state_block {
  alignas(DOZU_WORKSPACE_ALIGNMENT) uint8_t bytes[DOZU_ENCODER_STATE_SIZE];
};

constexpr int32_t feeds[] = {64 << 10, 1 << 20};
constexpr int feed_count = static_cast<int>(std::size(feeds));
// Each timed sample repeats its call until it has taken about this long, so that small files
// are timed over many calls.
constexpr double sample_seconds = 0.05;

template <class Call>
double seconds_of(int repeats, Call&& call) {
  const auto start = clock_type::now();
  for (int i = 0; i < repeats; ++i) call();
  return std::chrono::duration<double>(clock_type::now() - start).count() / repeats;
}

struct timings {
  double whole = 1e30;
  double pieces[feed_count] = {1e30, 1e30};
};

// The fastest of rounds rounds of each call, run in turn; false when a stream differs.
bool time_input(const bench_input& in, const dozu::search_path& path, int rounds, timings* t) {
  const auto n = static_cast<int32_t>(in.data.size());
  bytes want(static_cast<size_t>(dozu_compress_bound(n)));
  bytes got(static_cast<size_t>(dozu_compress_bound(n) + feeds[feed_count - 1]));
  auto state = std::make_unique<encoder_state_block>();
  int32_t want_size = 0;
  const auto whole = [&] {
    want_size = dozu::compress_on_path(in.data.data(), want.data(), n, path);
  };
  const int repeats = std::max(1, static_cast<int>(sample_seconds / seconds_of(1, whole)));
  for (int r = 0; r < rounds; ++r) {
    t->whole = std::min(t->whole, seconds_of(repeats, whole));
    for (int f = 0; f < feed_count; ++f) {
      int32_t got_size = 0;
      t->pieces[f] =
          std::min(t->pieces[f], seconds_of(repeats, [&] {
                     dozu::encoder_init_on_path(state->bytes, DOZU_ENCODER_STATE_SIZE, path);
                     got_size = feed_encoder(in.data.data(), n, feeds[f], state->bytes, got.data());
                   }));
      if (got_size != want_size || std::memcmp(got.data(), want.data(), got_size) != 0) {
        std::fprintf(stderr, "%s: the stream in pieces of %d differs\n", in.name.c_str(), feeds[f]);
        return false;
      }
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  std::string path_name = dozu::best_search_path().name;
  std::vector<bench_input> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--rounds=", 0) == 0) {
      rounds = std::max(1, std::atoi(arg.c_str() + 9));
    } else if (arg.rfind("--path=", 0) == 0) {
      path_name = arg.substr(7);
    } else {
      inputs.push_back({arg.substr(arg.find_last_of('/') + 1), read_whole(arg)});
    }
  }
  if (inputs.empty())
    for (const corpus_file& f : load_corpus()) inputs.push_back({f.name, f.data});
  const dozu::search_path* path = nullptr;
  for (const dozu::search_path& p : dozu::search_paths())
    if (p.name == path_name && dozu::search_path_available(p)) path = &p;
  if (path == nullptr) {
    std::fprintf(stderr, "no search path %s on this processor\n", path_name.c_str());
    return 1;
  }
  std::printf("path %s, best of %d rounds\n%-18s %10s %11s %11s\n", path->name, rounds, "input",
              "whole MB/s", "64 KiB %", "1 MiB %");
  timings total;
  total.whole = 0;
  for (double& p : total.pieces) p = 0;
  for (const bench_input& in : inputs) {
    timings t;
    if (!time_input(in, *path, rounds, &t)) return 1;
    std::printf("%-18s %10.1f %11.1f %11.1f\n", in.name.c_str(), in.data.size() / t.whole / 1e6,
                100 * t.whole / t.pieces[0], 100 * t.whole / t.pieces[1]);
    total.whole += t.whole;
    for (int f = 0; f < feed_count; ++f) total.pieces[f] += t.pieces[f];
  }
  // Each input's fastest time, summed: what one pass over all of them takes.
  std::printf("%-18s %10s %11.1f %11.1f\n", "all, summed", "", 100 * total.whole / total.pieces[0],
              100 * total.whole / total.pieces[1]);
  return 0;
}
