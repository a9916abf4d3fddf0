// What the tests, fuzz targets and benchmarks share: generated inputs, the codec called on byte
// strings, containers, the corpus, files and process runs.
#ifndef TESTS_SUPPORT_TEST_SUPPORT_H
#define TESTS_SUPPORT_TEST_SUPPORT_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dozu/encoder/internal_calls.h"
#include "tests/support/bytes.h"
#include "tests/support/generators.h"

// One way to call the encoder: either public call, which takes the best path, or a search path
// of the internal entry, with the trigram chain in front of its block searches or its block
// searches alone.
struct encoder_call {
  std::string name;               // "stack", "workspace", "sse2", "sse2_blocks", "pieces_3"
  const dozu::search_path* path;  // null for the public calls
  bool chain;
  bool workspace;  // the public call with a workspace
  // The parallel call's pieces on this many threads, where it is above 0: pieces of at least
  // fewest_piece_bytes, about input / pieces each, so that short inputs have many borders too;
  // each parse starts overlap_bytes before its piece.
  int32_t threads = 0;
  int32_t fewest_piece_bytes = 0;
  int32_t pieces = 0;
  int32_t overlap_bytes = 0;
};
// The public calls, then every path with the chain, fastest first, then every path with its
// block searches alone, then the parallel call's pieces on the best path.
const std::vector<encoder_call>& every_encoder_call();
bool encoder_call_available(const encoder_call& call);
// The call's result; a workspace comes from a block that the test support keeps.
int32_t run_encoder(const encoder_call& call, const uint8_t* in, uint8_t* out, int32_t in_len);

// The token stream of `in` (empty for an empty input), and what a stream decodes to with the
// given capacity (empty when the decoder gives nothing or fails).
bytes compress(const bytes& in);
bytes decompress(const bytes& stream, size_t cap);

// The container that lzpack writes for `in`.
bytes pack(const bytes& in);

// 100000 random bytes, which do not compress: the commands read and write them in more than one
// read chunk, stdio buffer and pipe buffer, so that a fault can land after some data has passed.
const bytes& big_input();
const bytes& big_container();  // pack(big_input())

// Whether this processor has the instructions that the decoder's or the encoder's path of that
// name is built for, as the processor itself reports them; false for a name not known here, so
// that a new path must say what it needs.
bool processor_runs_path(const std::string& path_name);

// A case description as a test name: every character but letters and digits becomes '_'.
std::string test_case_name(std::string description);

// The files of the shared corpus, empty (with a message) when the folder is absent.
struct corpus_file {
  std::string name;
  bytes data;
};
std::vector<corpus_file> load_corpus();

bytes read_whole(const std::string& path);
void write_whole(const std::string& path, const bytes& data);

// The outcome of one process run.
struct run_result {
  int status;       // exit status, or 128 + signal number
  std::string err;  // everything written to the standard error stream
  bytes out;        // everything written to the standard output stream
};

// Runs argv with `input` on its standard input. A stdin_path or stdout_path other than empty
// is opened for the stream instead ("closed" leaves the descriptor closed).
struct run_options {
  bytes input = {};
  std::string stdin_path = {};
  std::string stdout_path = {};
  std::string cwd = {};  // the folder the command runs in; empty: this one
};
run_result run_command(const std::vector<std::string>& argv, const run_options& options = {});

// Runs argv with its address space held to address_space_limit: room for the programs and small
// blocks, none for blocks of tens of MiB. ASan reserves far more address space than that, so
// under it such runs cannot be made.
constexpr int64_t address_space_limit = 64 << 20;
#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_space_can_be_limited = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool address_space_can_be_limited = false;
#else
constexpr bool address_space_can_be_limited = true;
#endif
#else
constexpr bool address_space_can_be_limited = true;
#endif
run_result run_with_address_space_limit(std::vector<std::string> argv, const run_options& options);

// The program of that name on the PATH.
std::optional<std::string> find_program(const std::string& name);

// strace where it is installed and may trace here (no ptrace in some sandboxes).
std::optional<std::string> working_strace();

// The command under strace, failing the given call with the given error from the given call
// on ("ENOSPC:when=2"). A path other than empty limits the calls to those on that file, so that
// messages on the standard error stream still get through; without one, every such call counts.
std::vector<std::string> injecting(const std::string& strace, const std::string& path,
                                   const std::string& call, const std::string& error_when,
                                   const std::vector<std::string>& command);

// A fresh empty directory under the system's temporary folder.
std::string make_temp_dir();

#endif
