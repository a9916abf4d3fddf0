// The codec beside zstd and lz4 in one process: every call timed by the same loop over each
// corpus file and a random MiB, best of interleaved rounds. Encode mode (the default) times our
// two public calls, zstd levels 1 and 3 and lz4, and prints MB/s of input; decode mode times our
// decoder, lz4's (on streams of its default and of its level 12) and zstd's (on a level 3
// stream), and prints GB/s of output. Every stream is checked before and after the timing.
//
// Decoding is timed twice. "once": a round calls every codec once on every input in turn, as a
// user decodes a file once, so the branch predictor meets each stream as new. "repeated": one
// codec called on one input over and over for 20 ms, which lets the predictor learn a small
// input and so flatters a branchy decoder.
// Run: build/bench/peer_bench [decode] [--rounds=N] [--filter=TEXT] [--cpu=N]
#include <lz4.h>
#include <lz4hc.h>
#include <sched.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dozu/dozu.h"
#include "tests/support/test_support.h"

namespace {

struct options {
  bool decode = false;
  int rounds = 0;      // 0: the mode's own default
  std::string filter;  // inputs whose name contains it; empty: all
  int cpu = -1;        // the core to pin to; -1: the one the program starts on
};

// A whole non-negative decimal number, nothing after it.
bool parse_count(const char* text, int* out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < 0 || v > 1000000) return false;
  *out = static_cast<int>(v);
  return true;
}

bool parse_options(int argc, char** argv, options* o) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "decode") == 0) {
      o->decode = true;
    } else if (std::strcmp(a, "encode") == 0) {
      o->decode = false;
    } else if (std::strncmp(a, "--rounds=", 9) == 0) {
      if (!parse_count(a + 9, &o->rounds) || o->rounds < 1) return false;
    } else if (std::strncmp(a, "--filter=", 9) == 0) {
      o->filter = a + 9;
    } else if (std::strncmp(a, "--cpu=", 6) == 0) {
      if (!parse_count(a + 6, &o->cpu)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// One codec's call on one input: run writes to out (of the capacity that the codec asks for) and
// returns its result, which must be `expect.size()` on every call; what it writes must be
// `expect` itself.
struct job {
  std::string codec;
  std::function<int64_t(uint8_t* out)> run;
  bytes out;
  bytes expect = {};
  int reps = 1;          // calls per measurement
  double best = 0;       // seconds a call, best measurement
  double best_once = 0;  // seconds of one call in the once protocol, best round
};

using clock_type = std::chrono::steady_clock;

// A measurement lasts at least this long, so that the clock's resolution and the loop's own cost
// do not count.
constexpr double min_measurement_seconds = 0.02;

// Seconds a call over j.reps calls; a negative value when a call's result is not the expected one.
double time_calls(job* j) {
  const auto want = static_cast<int64_t>(j->expect.size());
  const auto start = clock_type::now();
  for (int i = 0; i < j->reps; ++i)
    if (j->run(j->out.data()) != want) return -1;
  const std::chrono::duration<double> spent = clock_type::now() - start;
  return spent.count() / j->reps;
}

// time_calls with a message naming the input and the codec when a call fails.
bool measure(job* j, const std::string& input, double* seconds) {
  *seconds = time_calls(j);
  if (*seconds >= 0) return true;
  std::fprintf(stderr, "peer_bench: %s: %s gave another result\n", input.c_str(), j->codec.c_str());
  return false;
}

bool output_is_expected(const job& j) {
  return std::memcmp(j.out.data(), j.expect.data(), j.expect.size()) == 0;
}

// What one call of the job writes; it also faults in the job's output block before it is timed.
bytes first_output(job* j) {
  const int64_t m = j->run(j->out.data());
  if (m <= 0) return {};
  return bytes(j->out.begin(), j->out.begin() + m);
}

struct contexts {
  ZSTD_CCtx* level1;
  ZSTD_CCtx* level3;
  ZSTD_DCtx* decode;
};

int64_t zstd_compress(ZSTD_CCtx* c, const bytes& in, uint8_t* out, int level) {
  const size_t r =
      ZSTD_compressCCtx(c, out, ZSTD_compressBound(in.size()), in.data(), in.size(), level);
  return ZSTD_isError(r) ? -1 : static_cast<int64_t>(r);
}

// The encode jobs of one input, checked: every codec writes a stream, both of our calls write the
// same one, and it decodes to the input.
bool encode_jobs(const corpus_file& f, const contexts& cx, std::vector<job>* jobs) {
  const bytes& in = f.data;
  const auto n = static_cast<int32_t>(in.size());
  const auto ws_size = dozu_compress_workspace_size(n);
  auto workspace = std::make_shared<std::vector<uint64_t>>((ws_size + 7) / 8);
  const auto dozu_cap = static_cast<size_t>(dozu_compress_bound(n));
  const auto zstd_cap = ZSTD_compressBound(in.size());
  const auto lz4_cap = static_cast<size_t>(LZ4_compressBound(n));

  jobs->clear();
  jobs->push_back({"stack", [&in, n](uint8_t* out) { return da_dazu_compress(in.data(), out, n); },
                   bytes(dozu_cap)});
  jobs->push_back({"workspace",
                   [&in, n, workspace, ws_size](uint8_t* out) {
                     return dozu_compress_with_workspace(in.data(), out, n, workspace->data(),
                                                         ws_size);
                   },
                   bytes(dozu_cap)});
  jobs->push_back({"zstd-1",
                   [&in, c = cx.level1](uint8_t* out) { return zstd_compress(c, in, out, 1); },
                   bytes(zstd_cap)});
  jobs->push_back({"zstd-3",
                   [&in, c = cx.level3](uint8_t* out) { return zstd_compress(c, in, out, 3); },
                   bytes(zstd_cap)});
  jobs->push_back({"lz4",
                   [&in, n, lz4_cap](uint8_t* out) {
                     return LZ4_compress_default(reinterpret_cast<const char*>(in.data()),
                                                 reinterpret_cast<char*>(out), n,
                                                 static_cast<int>(lz4_cap));
                   },
                   bytes(lz4_cap)});
  for (job& j : *jobs) {
    j.expect = first_output(&j);
    if (j.expect.empty()) {
      std::fprintf(stderr, "peer_bench: %s: %s failed\n", f.name.c_str(), j.codec.c_str());
      return false;
    }
  }
  const bytes& ours = (*jobs)[1].expect;
  if ((*jobs)[0].expect != ours) {
    std::fprintf(stderr, "peer_bench: %s: the stack and workspace calls give different streams\n",
                 f.name.c_str());
    return false;
  }
  if (decompress(ours, in.size()) != in) {
    std::fprintf(stderr, "peer_bench: %s: our stream does not decode to the input\n",
                 f.name.c_str());
    return false;
  }
  return true;
}

// The decode jobs of one input, each on its codec's stream, each checked to give the input.
bool decode_jobs(const corpus_file& f, const contexts& cx, std::vector<job>* jobs) {
  const bytes& in = f.data;
  const auto n = static_cast<int32_t>(in.size());
  const bytes ours = compress(in);
  bytes lz4_stream(static_cast<size_t>(LZ4_compressBound(n)));
  lz4_stream.resize(static_cast<size_t>(LZ4_compress_default(
      reinterpret_cast<const char*>(in.data()), reinterpret_cast<char*>(lz4_stream.data()), n,
      static_cast<int>(lz4_stream.size()))));
  bytes lz4hc_stream(static_cast<size_t>(LZ4_compressBound(n)));
  lz4hc_stream.resize(static_cast<size_t>(LZ4_compress_HC(
      reinterpret_cast<const char*>(in.data()), reinterpret_cast<char*>(lz4hc_stream.data()), n,
      static_cast<int>(lz4hc_stream.size()), LZ4HC_CLEVEL_MAX)));
  bytes zstd_stream(ZSTD_compressBound(in.size()));
  const int64_t z = zstd_compress(cx.level3, in, zstd_stream.data(), 3);
  zstd_stream.resize(z > 0 ? static_cast<size_t>(z) : 0);

  auto lz4_decode = [n](const bytes& s) {
    return [s, n](uint8_t* out) {
      return LZ4_decompress_safe(reinterpret_cast<const char*>(s.data()),
                                 reinterpret_cast<char*>(out), static_cast<int>(s.size()), n);
    };
  };
  jobs->clear();
  jobs->push_back({"dozu",
                   [ours, n](uint8_t* out) {
                     return da_dazu_decompress(ours.data(), static_cast<int32_t>(ours.size()), out,
                                               n);
                   },
                   bytes(in.size())});
  jobs->push_back({"lz4", lz4_decode(lz4_stream), bytes(in.size())});
  jobs->push_back({"lz4-12", lz4_decode(lz4hc_stream), bytes(in.size())});
  jobs->push_back({"zstd-3",
                   [zstd_stream, &in, d = cx.decode](uint8_t* out) {
                     const size_t r = ZSTD_decompressDCtx(d, out, in.size(), zstd_stream.data(),
                                                          zstd_stream.size());
                     return ZSTD_isError(r) ? int64_t{-1} : static_cast<int64_t>(r);
                   },
                   bytes(in.size())});
  for (job& j : *jobs) {
    if (first_output(&j) != in) {
      std::fprintf(stderr, "peer_bench: %s: %s does not decode to the input\n", f.name.c_str(),
                   j.codec.c_str());
      return false;
    }
    j.expect = in;
  }
  return true;
}

// The once protocol: each round calls every codec once on every input, inputs in turn and the
// codecs' order turning each round, so that no call follows one of the same codec on the same
// input.
bool time_once(std::vector<std::vector<job>>* all, const std::vector<corpus_file>& inputs,
               int rounds) {
  for (int round = 0; round < rounds; ++round)
    for (size_t k = 0; k < (*all)[0].size(); ++k)
      for (size_t i = 0; i < inputs.size(); ++i) {
        std::vector<job>& jobs = (*all)[i];
        job& j = jobs[(k + static_cast<size_t>(round)) % jobs.size()];
        const int reps = j.reps;
        j.reps = 1;
        double t = 0;
        const bool ok = measure(&j, inputs[i].name, &t);
        j.reps = reps;
        if (!ok) return false;
        if (round == 0 || t < j.best_once) j.best_once = t;
      }
  return true;
}

bool pin_to(int cpu) {
  if (cpu >= CPU_SETSIZE) return false;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  options o;
  if (!parse_options(argc, argv, &o)) {
    std::fprintf(stderr, "Syntax: %s [encode|decode] [--rounds=N] [--filter=TEXT] [--cpu=N]\n",
                 argv[0]);
    return 2;
  }
  if (o.cpu < 0) o.cpu = sched_getcpu();
  if (o.cpu < 0 || !pin_to(o.cpu)) {
    std::fprintf(stderr, "peer_bench: cannot pin to core %d\n", o.cpu);
    return 2;
  }

  std::vector<corpus_file> inputs;
  for (corpus_file& f : load_corpus())
    if (f.name.find(o.filter) != std::string::npos) inputs.push_back(std::move(f));
  const std::string random_name = "random_1MiB";
  if (random_name.find(o.filter) != std::string::npos)
    inputs.push_back({random_name, random_bytes(1 << 20, 256, 1)});
  if (inputs.empty()) {
    std::fprintf(stderr, "peer_bench: no input matches \"%s\"\n", o.filter.c_str());
    return 2;
  }

  if (o.rounds == 0) o.rounds = o.decode ? 30 : 5;
  const contexts cx = {ZSTD_createCCtx(), ZSTD_createCCtx(), ZSTD_createDCtx()};
  std::vector<std::vector<job>> all(inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    const bool ok =
        o.decode ? decode_jobs(inputs[i], cx, &all[i]) : encode_jobs(inputs[i], cx, &all[i]);
    if (!ok) return 1;
    // Enough calls a measurement for it to last min_measurement_seconds.
    for (job& j : all[i]) {
      double once = 0;
      if (!measure(&j, inputs[i].name, &once)) return 1;
      j.reps = std::max(1, static_cast<int>(min_measurement_seconds / std::max(once, 1e-9)));
    }
  }

  if (o.decode && !time_once(&all, inputs, o.rounds)) return 1;
  // Rounds outermost, so that a slow spell of the machine hurts every codec alike; the order of
  // the codecs turns each round.
  for (int round = 0; round < o.rounds; ++round) {
    for (size_t i = 0; i < inputs.size(); ++i) {
      std::vector<job>& jobs = all[i];
      for (size_t k = 0; k < jobs.size(); ++k) {
        job& j = jobs[(k + static_cast<size_t>(round)) % jobs.size()];
        double t = 0;
        if (!measure(&j, inputs[i].name, &t)) return 1;
        if (round == 0 || t < j.best) j.best = t;
      }
    }
  }
  for (size_t i = 0; i < inputs.size(); ++i)
    for (const job& j : all[i])
      if (!output_is_expected(j)) {
        std::fprintf(stderr, "peer_bench: %s: %s wrote other bytes while timed\n",
                     inputs[i].name.c_str(), j.codec.c_str());
        return 1;
      }

  const double unit = o.decode ? 1e9 : 1e6;
  std::printf(
      "%s, best of %d interleaved rounds on core %d; %s\n", o.decode ? "decode" : "encode",
      o.rounds, o.cpu,
      o.decode ? "GB/s of output (10^9 bytes a second)" : "MB/s of input (10^6 bytes a second)");
  std::printf("%-16s %9s", "input", "bytes");
  if (o.decode) std::printf(" %-8s", "timed");
  for (const job& j : all[0]) std::printf(" %9s", j.codec.c_str());
  if (o.decode)
    std::printf(" %9s\n", "dozu/lz4");
  else
    std::printf(" %9s %9s\n", "ws/zstd-3", "stack/ws");
  for (size_t i = 0; i < inputs.size(); ++i) {
    const std::vector<job>& jobs = all[i];
    const double n = static_cast<double>(inputs[i].data.size());
    for (bool once : {true, false}) {
      if (once && !o.decode) continue;
      std::vector<double> speed;
      for (const job& j : jobs) speed.push_back(n / (once ? j.best_once : j.best) / unit);
      std::printf("%-16s %9zu", inputs[i].name.c_str(), inputs[i].data.size());
      if (o.decode) std::printf(" %-8s", once ? "once" : "repeated");
      for (double s : speed) std::printf(o.decode ? " %9.2f" : " %9.1f", s);
      if (o.decode)
        std::printf(" %8.2fx\n", speed[0] / speed[1]);
      else
        std::printf(" %8.2fx %8.2fx\n", speed[1] / speed[3], speed[0] / speed[1]);
    }
  }
  ZSTD_freeCCtx(cx.level1);
  ZSTD_freeCCtx(cx.level3);
  ZSTD_freeDCtx(cx.decode);
  return 0;
}
