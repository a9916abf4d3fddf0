// Both commands, and dozu, as processes at the format's 2 GiB limits: an input one byte too long,
// from a sparse file and from a pipe, is refused without creating the output; the longest input
// packs from a pipe, is read whole by path, and unpacks to the same bytes; an input whose container
// would pass 2^31 - 1 bytes is refused, and one byte fewer gives the largest container; the
// largest unpacked_size is taken where its block can be had and is refused with its reason
// where it cannot; the encoder in pieces takes the longest input and refuses one byte more. These
// cases need gigabytes of memory or disk (but the last): each checks what is free first and skips
// with a message when it is short.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dozu/dozu.h"
#include "tests/support/fixtures.h"
#include "tests/support/test_support.h"

namespace {

const std::string lzpack = LZPACK_PATH;
const std::string lzunpack = LZUNPACK_PATH;
const std::string bash = "/bin/bash";

constexpr int64_t gib = int64_t{1} << 30;
constexpr int64_t one_too_many = int64_t{1} << 31;
constexpr int64_t largest_input = one_too_many - 1;

int64_t available_memory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  int64_t kib = 0;
  std::string unit;
  while (meminfo >> key >> kib >> unit) {
    if (key == "MemAvailable:") return kib * 1024;
  }
  return 0;
}

int64_t free_disk(const std::string& path) {
  struct statvfs fs {};
  if (statvfs(path.c_str(), &fs) != 0) return 0;
  return static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize);
}

#define SKIP_UNLESS_ROOM(memory, disk, dir)                                                    \
  do {                                                                                         \
    if (available_memory() < (memory))                                                         \
      GTEST_SKIP() << "needs " << (memory) / gib << " GiB of free memory, has "                \
                   << available_memory() / gib;                                                \
    if (free_disk(dir) < (disk))                                                               \
      GTEST_SKIP() << "needs " << (disk) / gib << " GiB of free disk in " << (dir) << ", has " \
                   << free_disk(dir) / gib;                                                    \
  } while (0)

const std::string too_large = "Could not allocate memory: File too large\n";

// A 32-bit process has no room for the input and its container at once.
constexpr bool narrow_address_space = sizeof(void*) < 8;

void expect_refused(const run_result& r) {
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, too_large);
}

// read_file knows the length before reading, so this needs neither memory nor (sparse) disk.
TEST(two_gib_limit, input_of_2_to_the_31_bytes_from_a_sparse_file_is_refused) {
  const std::string dir = make_temp_dir();
  SKIP_UNLESS_ROOM(0, 2 * gib + gib / 8, dir);  // room even where files cannot be sparse
  const std::string in = dir + "/in";
  write_whole(in, {});
  std::filesystem::resize_file(in, static_cast<uintmax_t>(one_too_many));
  for (const std::string& program : {lzpack, lzunpack}) {
    SCOPED_TRACE(program);
    const run_result r = run_command({program, in, dir + "/out"});
    expect_refused(r);
    EXPECT_FALSE(std::filesystem::exists(dir + "/out"));
  }
#ifdef DOZU_PATH
  // dozu names the file and goes on with the next.
  write_whole(dir + "/a", from_text("abc"));
  const run_result r = run_command({DOZU_PATH, "-q", "in", "a"}, {.cwd = dir});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "dozu: in: 2 GiB or more: too large for a container\n");
  EXPECT_FALSE(std::filesystem::exists(dir + "/in.dozu"));
  EXPECT_TRUE(std::filesystem::exists(dir + "/a.dozu"));
#endif
  std::filesystem::remove_all(dir);
}

// read_all must hold 2^31 bytes before it can tell that they are one too many.
TEST(two_gib_limit, input_of_2_to_the_31_bytes_from_a_pipe_is_refused) {
  const std::string dir = make_temp_dir();
  SKIP_UNLESS_ROOM(3 * gib, 0, dir);
  for (const std::string& program : {lzpack, lzunpack}) {
    SCOPED_TRACE(program);
    const run_result r =
        run_command({bash, "-c", "set -o pipefail; head -c \"$1\" /dev/zero | \"$0\" - \"$2\"",
                     program, std::to_string(one_too_many), dir + "/out"});
    expect_refused(r);
    EXPECT_FALSE(std::filesystem::exists(dir + "/out"));
  }
  std::filesystem::remove_all(dir);
}

// 2^31 - 1 zero bytes from a pipe: lzpack holds the input and its output block, lzunpack the
// decoded bytes, and cmp checks every one of them on the way out.
TEST(two_gib_limit, largest_input_packs_from_a_pipe_and_unpacks_to_the_same_bytes) {
  const std::string dir = make_temp_dir();
  SKIP_UNLESS_ROOM(3 * gib, gib / 8, dir);
  const std::string packed = dir + "/packed";
  const run_result pack =
      run_command({bash, "-c", "set -o pipefail; head -c \"$1\" /dev/zero | \"$0\" - \"$2\"",
                   lzpack, std::to_string(largest_input), packed});
  if (narrow_address_space && pack.status == 2) {
    EXPECT_EQ(pack.err, "Could not allocate memory: Cannot allocate memory\n");
    EXPECT_FALSE(std::filesystem::exists(packed));
    std::filesystem::remove_all(dir);
    GTEST_SKIP() << "a 32-bit process cannot hold the input and its container at once";
  }
  ASSERT_EQ(pack.status, 0) << pack.err;
  EXPECT_EQ(pack.err, "");
  const bytes container = read_whole(packed);
  ASSERT_GE(container.size(), 16u);
  EXPECT_EQ(load_le32(container, DOZU_UNPACKED_SIZE_OFFSET), static_cast<uint32_t>(largest_input));
  EXPECT_EQ(load_le32(container, DOZU_PACKED_SIZE_OFFSET), container.size() - DOZU_HEADER_SIZE);
  // One literal, then near matches of 2050 bytes and a last one of 2046; a token-flag byte for
  // every 8 tokens, and a form-flag byte at the start and after each 8th match (the last match
  // is not an 8th one, so every such byte has a token behind it).
  const int64_t matches = (largest_input - 1 + DOZU_ENCODER_MAX_MATCH - 1) / DOZU_ENCODER_MAX_MATCH;
  const int64_t tokens = 1 + matches;
  const int64_t stream_length = 1 + 2 * matches + (tokens + 7) / 8 + 1 + matches / 8;
  EXPECT_EQ(static_cast<int64_t>(container.size()), 16 + stream_length);

  const run_result unpack = run_command(
      {bash, "-c",
       "set -o pipefail; \"$0\" \"$1\" - | cmp - <(head -c \"$2\" /dev/zero) && echo same",
       lzunpack, packed, std::to_string(largest_input)});
  EXPECT_EQ(unpack.status, 0) << unpack.err;
  EXPECT_EQ(unpack.err, "");
  EXPECT_EQ(std::string(unpack.out.begin(), unpack.out.end()), "same\n");
  std::filesystem::remove_all(dir);
}

// Every string of three bytes once, in a cycle of 2^24 bytes (a de Bruijn sequence, built from
// the Lyndon words whose lengths divide 3): repeated, it holds no three bytes twice within
// 2^24, far beyond the longest distance a match can reach, so it does not compress at all.
bytes every_three_byte_string_once() {
  bytes cycle;
  cycle.reserve(size_t{1} << 24);
  int word[4] = {};
  // word[1..] is a prefix of a Lyndon word of period p; its next letter is word[t].
  const auto extend = [&](const auto& self, int t, int p) -> void {
    if (t > 3) {
      if (3 % p == 0) cycle.insert(cycle.end(), word + 1, word + 1 + p);
      return;
    }
    word[t] = word[t - p];
    self(self, t + 1, p);
    for (int letter = word[t - p] + 1; letter < 256; ++letter) {
      word[t] = letter;
      self(self, t + 1, t);
    }
  };
  extend(extend, 1, 1);
  return cycle;
}

// The shortest input whose stream, all literals, leaves no room for the header within a signed
// 32-bit count.
int32_t shortest_input_past_the_largest_container() {
  auto n = static_cast<int32_t>((INT32_MAX - DOZU_HEADER_SIZE) / 9 * 8);
  while (dozu_compress_bound(n) <= INT32_MAX - DOZU_HEADER_SIZE) ++n;
  return n;
}

// A command fed n bytes that do not compress through a pipe: the cycle, written to dir, over and
// over, then cut. `command` is a shell line in which $0 is the program and $4 is out; with out
// "-", the count of bytes that the program writes is the run's output.
run_result pipe_incompressible(const std::string& dir, int64_t n, const std::string& program,
                               const std::string& command, const std::string& out) {
  const bytes cycle = every_three_byte_string_once();
  write_whole(dir + "/cycle", cycle);
  const auto whole_cycles = n / static_cast<int64_t>(cycle.size());
  const auto rest = n % static_cast<int64_t>(cycle.size());
  return run_command({bash, "-c",
                      "set -o pipefail; { for ((i = 0; i < $2; i++)); do cat \"$1\"; "
                      "done; head -c \"$3\" \"$1\"; } | " +
                          command + std::string(out == "-" ? " | wc -c" : ""),
                      program, dir + "/cycle", std::to_string(whole_cycles), std::to_string(rest),
                      out});
}

// lzpack - OUT fed n bytes that do not compress.
run_result pack_incompressible_from_a_pipe(const std::string& dir, int64_t n,
                                           const std::string& out) {
  return pipe_incompressible(dir, n, lzpack, "\"$0\" - \"$4\"", out);
}

// About 1.91 GB that do not compress: lzpack encodes them, finds that the container would pass
// 2^31 - 1 bytes, and refuses it without creating the output.
TEST(two_gib_limit, container_past_2_to_the_31_is_refused) {
  if (narrow_address_space)
    GTEST_SKIP() << "a 32-bit process has no room for the input and its output block";
  const std::string dir = make_temp_dir();
  // The input and the 2.15 GB of its output block that the encoder writes.
  SKIP_UNLESS_ROOM(5 * gib, gib / 8, dir);
  const run_result r = pack_incompressible_from_a_pipe(
      dir, shortest_input_past_the_largest_container(), dir + "/out");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "Creating file failed: File too large\n");
  EXPECT_FALSE(std::filesystem::exists(dir + "/out"));
  std::filesystem::remove_all(dir);
}

#ifdef DOZU_PATH
// dozu refuses the same input with its own message, and leaves neither the output nor a
// temporary file.
TEST(two_gib_limit, dozu_refuses_a_container_past_2_to_the_31) {
  if (narrow_address_space)
    GTEST_SKIP() << "a 32-bit process has no room for the input and its output block";
  const std::string dir = make_temp_dir();
  SKIP_UNLESS_ROOM(5 * gib, gib / 8, dir);
  const run_result r = pipe_incompressible(dir, shortest_input_past_the_largest_container(),
                                           DOZU_PATH, "\"$0\" -q -o \"$4\"", dir + "/out");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "dozu: stdin: its container would pass 2^31 - 1 bytes\n");
  // The input's cycle alone.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
  std::filesystem::remove_all(dir);
}
#endif

// One byte fewer makes the largest container there is, 2^31 - 1 bytes, which lzpack writes
// whole.
TEST(two_gib_limit, largest_container_packs_from_a_pipe) {
  if (narrow_address_space)
    GTEST_SKIP() << "a 32-bit process has no room for the input and its output block";
  const std::string dir = make_temp_dir();
  SKIP_UNLESS_ROOM(5 * gib, 0, dir);
  const int64_t n = shortest_input_past_the_largest_container() - 1;
  ASSERT_EQ(dozu_compress_bound(static_cast<int32_t>(n)), INT32_MAX - DOZU_HEADER_SIZE);
  const run_result r = pack_incompressible_from_a_pipe(dir, n, "-");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(std::string(r.out.begin(), r.out.end()), std::to_string(INT32_MAX) + "\n");
  std::filesystem::remove_all(dir);
}

const bytes abc_stream = decoder_fixture_named("abcabcabc").stream;
const bytes largest_unpacked_size = container_fixture_named("largest unpacked size").container;

// The largest size the decoder can count to, behind a stream that fills a few bytes of it:
// where a block of that size can be had, the size is taken and the stream decoded, which then
// falls short of it; the block is not filled in, so it costs address space, not memory.
TEST(two_gib_limit, largest_unpacked_size_is_decoded_and_its_short_stream_refused) {
  if (narrow_address_space) GTEST_SKIP() << "a 32-bit process has no room for a 2 GiB block";
  const run_result r = run_command({lzunpack, "-", "-"}, {.input = largest_unpacked_size});
  EXPECT_EQ(r.status, 4) << r.err;
  EXPECT_EQ(r.err, "Interpreting DOZU file failed. Invalid file?");
  EXPECT_TRUE(r.out.empty());
}

// Where it cannot be had, the refusal says so.
TEST(two_gib_limit, largest_unpacked_size_without_the_room_is_refused) {
  if (!address_space_can_be_limited) GTEST_SKIP() << "address space limits do not apply here";
  const run_result r =
      run_with_address_space_limit({lzunpack, "-", "-"}, {.input = largest_unpacked_size});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "Could not allocate memory: Cannot allocate memory\n");
  EXPECT_TRUE(r.out.empty());
}

// read_file takes the longest input there is, not only from a pipe: a sparse file of 2^31 - 1
// bytes that starts with a container, whose stream then runs on in zero bytes the output never
// needs.
TEST(two_gib_limit, largest_input_is_read_by_path) {
  const std::string dir = make_temp_dir();
  SKIP_UNLESS_ROOM(3 * gib, 2 * gib + gib / 8, dir);  // room even where files cannot be sparse
  if (narrow_address_space) GTEST_SKIP() << "a 32-bit process has no room for a 2 GiB block";
  const std::string in = dir + "/in";
  write_whole(in, container_of(9, abc_stream));
  std::filesystem::resize_file(in, static_cast<uintmax_t>(largest_input));
  const run_result r = run_command({lzunpack, in, "-"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, from_text("abcabcabc"));
  std::filesystem::remove_all(dir);
}

TEST(two_gib_limit, unpacked_size_of_2_to_the_31_is_refused) {
  const run_result r =
      run_command({lzunpack, "-", "-"},
                  {.input = container_of(static_cast<uint32_t>(one_too_many), abc_stream)});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "Could not allocate memory: Cannot allocate memory\n");
  EXPECT_TRUE(r.out.empty());
}

}  // namespace

namespace {

// The encoders in pieces take input up to the whole call's limit and no more: 2^31 - 1 zero
// bytes give a stream (the whole call's: a literal and runs of 2,050), one byte more -1. On one
// thread for a threads of 0, else on threads threads.
int32_t encode_zeros_in_pieces(int64_t total, int32_t threads) {
  const bytes zeros(1 << 20, 0);
  const int32_t size =
      threads == 0 ? DOZU_ENCODER_STATE_SIZE : dozu_parallel_encoder_state_size(threads);
  std::vector<uint64_t> state(static_cast<size_t>(size) / sizeof(uint64_t) + 1);
  const auto feed = threads == 0 ? dozu_encoder_feed : dozu_parallel_encoder_feed;
  const auto progress = threads == 0 ? dozu_encoder_progress : dozu_parallel_encoder_progress;
  bytes out(1 << 16);
  EXPECT_EQ(threads == 0 ? dozu_encoder_init(state.data(), size)
                         : dozu_parallel_encoder_init(state.data(), size, threads),
            0);
  int64_t fed = 0;
  int64_t stream = 0;
  int32_t status = DOZU_ENCODER_NEEDS_INPUT;
  while (status == DOZU_ENCODER_NEEDS_INPUT || status == DOZU_ENCODER_NEEDS_ROOM) {
    const auto piece = static_cast<int32_t>(std::min<int64_t>(total - fed, zeros.size()));
    int32_t used = 0;
    int32_t made = 0;
    status = feed(state.data(), zeros.data(), piece, &used, fed + piece == total, out.data(),
                  static_cast<int32_t>(out.size()), &made);
    fed += used;
    stream += made;
  }
  if (status == DOZU_ENCODER_DONE) {
    int64_t consumed = 0;
    int64_t produced = 0;
    progress(state.data(), &consumed, &produced);
    EXPECT_EQ(consumed, total);
    EXPECT_EQ(produced, stream);
    // A literal, then near matches of 2,050 bytes: two bytes each and a flag byte of each kind
    // for every eight of them.
    const int64_t matches = (total - 1 + DOZU_ENCODER_MAX_MATCH - 1) / DOZU_ENCODER_MAX_MATCH;
    EXPECT_EQ(stream, 1 + 2 * matches + matches / 8 + 1 + (matches + 1 + 7) / 8);
  }
  return status;
}

TEST(two_gib_limit, encoder_in_pieces_takes_the_largest_input_and_refuses_one_byte_more) {
  for (int32_t threads : {0, 2}) {
    SCOPED_TRACE(threads);
    EXPECT_EQ(encode_zeros_in_pieces(largest_input, threads), DOZU_ENCODER_DONE);
    EXPECT_EQ(encode_zeros_in_pieces(one_too_many, threads), -1);
  }
}

}  // namespace
