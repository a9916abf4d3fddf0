// The parallel call at 1, 2, 4 and 8 threads and on every core, and the encoder on threads in
// pieces (256 KiB of input and of room a call, or --feed bytes), beside zstd level 3 with as many
// workers, on large inputs: the corpus 12 times over, a tar of the system's documentation and
// manual pages made here, 64 MiB of random bytes, 64 and 5 MiB of zeros and of a 7-byte pattern.
// Prints MB/s of input in wall time (best of the rounds), the speed-up over one thread, the pieces'
// speed as a share of the whole call's and the ratio to zstd at the same count. Every stream is
// checked against the one-thread stream. Run: build/bench/parallel_bench [--rounds=N]
// [--filter=TEXT] [--threads=N,N,...] [--feed=BYTES] (pin it with taskset: the cores it may run
// on are "every core").
#include <sched.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dozu/dozu.h"
#include "tests/support/test_support.h"

namespace {

struct bench_input {
  std::string name;
  bytes data;
};

constexpr size_t sixty_four_mib = size_t{64} << 20;

bytes corpus_twelve_times() {
  bytes all;
  const std::vector<corpus_file> files = load_corpus();
  for (int i = 0; i < 12; ++i)
    for (const corpus_file& f : files) all.insert(all.end(), f.data.begin(), f.data.end());
  return all;
}

// The tar that the system's own tar writes of its documentation and manual pages.
bytes documentation_tar() {
  bytes tar;
  FILE* p = popen("tar cf - -C / usr/share/doc usr/share/man 2>/dev/null", "r");
  if (p == nullptr) return tar;
  uint8_t chunk[1 << 16];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, p)) > 0 && tar.size() < (size_t{1} << 30))
    tar.insert(tar.end(), chunk, chunk + got);
  pclose(p);
  return tar;
}

std::vector<bench_input> bench_inputs() {
  std::vector<bench_input> inputs;
  inputs.push_back({"corpus_x12", corpus_twelve_times()});
  inputs.push_back({"doc_man_tar", documentation_tar()});
  std::mt19937 rng(1);
  bytes random(sixty_four_mib);
  for (uint8_t& b : random) b = static_cast<uint8_t>(rng());
  inputs.push_back({"random_64MiB", random});
  // Runs and patterns large and small: a small one takes the call less time than starting a
  // thread does.
  struct sized {
    const char* zeros;
    const char* pattern;
    size_t mib;
  };
  for (const sized& s :
       {sized{"zeros_64MiB", "pattern7_64MiB", 64}, sized{"zeros_5MiB", "pattern7_5MiB", 5}}) {
    inputs.push_back({s.zeros, bytes(s.mib << 20, 0)});
    bytes pattern(s.mib << 20);
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = "pattern"[i % 7];
    inputs.push_back({s.pattern, pattern});
  }
  return inputs;
}

int processors_here() {
  cpu_set_t set;
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

using clock_type = std::chrono::steady_clock;

template <typename call>
double best_seconds(int rounds, call&& run) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    const auto start = clock_type::now();
    run();
    best = std::min(best, std::chrono::duration<double>(clock_type::now() - start).count());
  }
  return best;
}

void expect_one_thread_stream(const bench_input& in, int threads, const uint8_t* got, int64_t m,
                              const bytes& expect, const char* how) {
  if (m != static_cast<int64_t>(expect.size()) ||
      std::memcmp(got, expect.data(), expect.size()) != 0) {
    std::fprintf(stderr, "%s: the stream %s on %d threads differs from one thread's\n",
                 in.name.c_str(), how, threads);
    std::exit(1);
  }
}

double dozu_seconds(const bench_input& in, int threads, int rounds, const bytes& expect,
                    bytes* out) {
  const auto n = static_cast<int32_t>(in.data.size());
  int32_t m = 0;
  const double s = best_seconds(
      rounds, [&] { m = dozu_compress_parallel(in.data.data(), out->data(), n, threads); });
  expect_one_thread_stream(in, threads, out->data(), m, expect, "whole");
  return s;
}

// The encoder on threads in pieces, each late byte put in place.
double pieces_seconds(const bench_input& in, int threads, int rounds, int32_t piece,
                      const bytes& expect, bytes* out) {
  const int32_t size = dozu_parallel_encoder_state_size(threads);
  std::vector<uint64_t> state(static_cast<size_t>(size) / 8 + 1);
  const auto n = static_cast<int32_t>(in.data.size());
  int64_t made_so_far = 0;
  const double s = best_seconds(rounds, [&] {
    dozu_parallel_encoder_init(state.data(), size, threads);
    int32_t at = 0;
    made_so_far = 0;
    int32_t status = DOZU_ENCODER_NEEDS_INPUT;
    while (status == DOZU_ENCODER_NEEDS_INPUT || status == DOZU_ENCODER_NEEDS_ROOM) {
      const int32_t take = std::min(piece, n - at);
      int32_t used = 0;
      int32_t made = 0;
      status = dozu_parallel_encoder_feed(state.data(), in.data.data() + at, take, &used,
                                          at + take == n, out->data() + made_so_far, piece, &made);
      at += used;
      made_so_far += made;
      int64_t offset = 0;
      uint8_t value = 0;
      if (dozu_parallel_encoder_late_byte(state.data(), &offset, &value))
        (*out)[static_cast<size_t>(offset)] = value;
    }
  });
  expect_one_thread_stream(in, threads, out->data(), made_so_far, expect, "in pieces");
  return s;
}

// zstd level 3 with as many workers as threads, or with none (on the caller) for one.
double zstd_seconds(const bench_input& in, int threads, int rounds, bytes* out) {
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 3);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_nbWorkers, threads > 1 ? threads : 0);
  size_t m = 0;
  const double s = best_seconds(rounds, [&] {
    m = ZSTD_compress2(cctx, out->data(), out->size(), in.data.data(), in.data.size());
  });
  ZSTD_freeCCtx(cctx);
  if (ZSTD_isError(m)) {
    std::fprintf(stderr, "%s: zstd failed: %s\n", in.name.c_str(), ZSTD_getErrorName(m));
    std::exit(1);
  }
  return s;
}

bool parse_threads(const char* text, std::vector<int>* counts) {
  counts->clear();
  while (*text != '\0') {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || v < 1 || v > 4096) return false;
    counts->push_back(static_cast<int>(v));
    text = *end == ',' ? end + 1 : end;
    if (*end != ',' && *end != '\0') return false;
  }
  return !counts->empty();
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 3;
  int32_t feed = 1 << 18;
  std::string filter;
  std::vector<int> counts = {1, 2, 4, 8};
  const int every_core = processors_here();
  if (std::find(counts.begin(), counts.end(), every_core) == counts.end())
    counts.push_back(every_core);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
      rounds = std::atoi(argv[i] + 9);
      if (rounds < 1) rounds = 1;
    } else if (std::strncmp(argv[i], "--filter=", 9) == 0) {
      filter = argv[i] + 9;
    } else if (std::strncmp(argv[i], "--feed=", 7) == 0) {
      feed = std::atoi(argv[i] + 7);
      if (feed < 1) {
        std::fprintf(stderr, "bad --feed: give a count of bytes\n");
        return 2;
      }
    } else if (std::strncmp(argv[i], "--threads=", 10) == 0) {
      if (!parse_threads(argv[i] + 10, &counts)) {
        std::fprintf(stderr, "bad --threads: give counts such as 1,2,4\n");
        return 2;
      }
    } else {
      std::fprintf(stderr,
                   "usage: %s [--rounds=N] [--filter=TEXT] [--threads=N,N,...] [--feed=BYTES]\n",
                   argv[0]);
      return 2;
    }
  }
  std::printf("cores here: %d; MB/s of input, wall time, best of %d; pieces of %d bytes\n",
              every_core, rounds, feed);
  std::printf("%-16s %7s %9s %8s %9s %7s %9s %9s\n", "input", "threads", "dozu", "speedup",
              "pieces", "share", "zstd-3", "dozu/zstd");
  for (const bench_input& in : bench_inputs()) {
    if (in.data.empty() || (!filter.empty() && in.name.find(filter) == std::string::npos)) continue;
    const auto n = static_cast<int32_t>(in.data.size());
    bytes expect(static_cast<size_t>(dozu_compress_bound(n)));
    expect.resize(static_cast<size_t>(da_dazu_compress(in.data.data(), expect.data(), n)));
    // Room for a feed's room past the stream, which the calls in pieces may be given.
    bytes out(static_cast<size_t>(dozu_compress_bound(n)) + static_cast<size_t>(feed));
    bytes zstd_out(ZSTD_compressBound(in.data.size()));
    double one = 0;
    for (const int threads : counts) {
      const double ours = dozu_seconds(in, threads, rounds, expect, &out);
      const double in_pieces = pieces_seconds(in, threads, rounds, feed, expect, &out);
      const double theirs = zstd_seconds(in, threads, rounds, &zstd_out);
      if (threads == counts.front()) one = ours;
      const double mb = static_cast<double>(n) / 1e6;
      std::printf("%-16s %7d %9.1f %7.2fx %9.1f %6.0f%% %9.1f %8.2fx\n", in.name.c_str(), threads,
                  mb / ours, one / ours, mb / in_pieces, 100 * ours / in_pieces, mb / theirs,
                  theirs / ours);
      std::fflush(stdout);
    }
  }
  return 0;
}
