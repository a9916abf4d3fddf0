// Both commands as processes under faults that come in the middle of their work: a write or a
// read that fails part-way (strace fault injection on that one file, so that the standard error
// stream still works), a file-size limit hit mid-write, a reader that goes away; and damaged
// containers: every truncation point and single-byte flips.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>

#include "dozu/dozu.h"
#include "tests/support/fixtures.h"
#include "tests/support/test_support.h"

namespace {

const std::string lzpack = LZPACK_PATH;
const std::string lzunpack = LZUNPACK_PATH;
const std::string bash = "/bin/bash";
const std::string codec_failed = "Interpreting DOZU file failed. Invalid file?";

enum class fault {
  write_fails_part_way,  // the second write to the output fails with ENOSPC
  read_fails_part_way,   // reads of the input from the second on fail with EIO
  file_size_limit,       // ulimit -f below the output's size, SIGXFSZ at its default
  reader_goes_away,      // the standard output is a pipe whose reader takes one byte and exits
  reader_goes_away_sigpipe_ignored,
};

enum class after { partial_output, nothing_created, output_consumed };

struct fault_case {
  std::string name;
  std::string program;
  fault kind;
  bool standard_input = false;   // the input comes on the standard input, not by path
  bool standard_output = false;  // the output goes to the standard output (a file there)
  std::vector<int> statuses;
  std::string err;  // for status 0 or 3; "" for a death by signal
  after output;
};

constexpr int died_of_sigpipe = 128 + 13;

std::vector<fault_case> fault_cases() {
  std::vector<fault_case> cases;
  for (const std::string& p : {lzpack, lzunpack}) {
    const std::string tool = std::filesystem::path(p).filename().string();
    const auto named = [&](const std::string& what) { return tool + ": " + what; };
    const std::string no_space = "Creating file failed: No space left on device\n";
    const std::string too_large = "Creating file failed: File too large\n";
    const std::string io_error = "Could not allocate memory: Input/output error\n";
    const std::string broken_pipe = "Creating file failed: Broken pipe\n";
    // clang-format off
    cases.insert(cases.end(), {
      {.name = named("write fails part-way"), .program = p, .kind = fault::write_fails_part_way,
       .statuses = {3}, .err = no_space, .output = after::partial_output},
      {.name = named("standard output write fails part-way"), .program = p,
       .kind = fault::write_fails_part_way, .standard_output = true, .statuses = {3},
       .err = no_space, .output = after::partial_output},
      {.name = named("read fails part-way"), .program = p, .kind = fault::read_fails_part_way,
       .statuses = {2}, .err = io_error, .output = after::nothing_created},
      {.name = named("standard input read fails part-way"), .program = p,
       .kind = fault::read_fails_part_way, .standard_input = true, .statuses = {2},
       .err = io_error, .output = after::nothing_created},
      {.name = named("file size limit"), .program = p, .kind = fault::file_size_limit,
       .statuses = {3}, .err = too_large, .output = after::partial_output},
      {.name = named("standard output file size limit"), .program = p,
       .kind = fault::file_size_limit, .standard_output = true, .statuses = {3},
       .err = too_large, .output = after::partial_output},
      {.name = named("reader goes away"), .program = p, .kind = fault::reader_goes_away,
       .standard_output = true, .statuses = {died_of_sigpipe, 3}, .err = broken_pipe,
       .output = after::output_consumed},
      {.name = named("reader goes away, SIGPIPE ignored"), .program = p,
       .kind = fault::reader_goes_away_sigpipe_ignored, .standard_output = true,
       .statuses = {3}, .err = broken_pipe, .output = after::output_consumed},
    });
    // clang-format on
  }
  return cases;
}

void PrintTo(const fault_case& c, std::ostream* os) {
  *os << c.name;
}

// Output limit in 1024-byte blocks, well below either command's output.
constexpr int file_size_limit_blocks = 64;

struct prepared_run {
  std::vector<std::string> argv;
  run_options options;
};

prepared_run prepare(const fault_case& c, const std::string& in, const std::string& out,
                     const std::string& strace) {
  const std::string in_arg = c.standard_input ? "-" : in;
  const std::string out_arg = c.standard_output ? "-" : out;
  prepared_run run;
  if (c.standard_input) run.options.stdin_path = in;
  if (c.standard_output) run.options.stdout_path = out;
  switch (c.kind) {
    case fault::write_fails_part_way:
      run.argv = injecting(strace, out, "write", "ENOSPC:when=2", {c.program, in_arg, out_arg});
      break;
    case fault::read_fails_part_way:
      // A path is read in one request after the length probe, the standard input chunk by
      // chunk: from the second read on, each lands after data has come in.
      run.argv = injecting(strace, in, "read", "EIO:when=2+", {c.program, in_arg, out_arg});
      break;
    case fault::file_size_limit:
      run.argv = {bash,
                  "-c",
                  "ulimit -f " + std::to_string(file_size_limit_blocks) + "; exec \"$@\"",
                  "bash",
                  c.program,
                  in_arg,
                  out_arg};
      break;
    case fault::reader_goes_away:
    case fault::reader_goes_away_sigpipe_ignored:
      run.options.stdout_path = "";
      run.argv = {bash,
                  "-c",
                  std::string(c.kind == fault::reader_goes_away ? "" : "trap '' PIPE; ") +
                      "\"$@\" | head -c1 >/dev/null; exit \"${PIPESTATUS[0]}\"",
                  "bash",
                  c.program,
                  in_arg,
                  "-"};
      break;
  }
  return run;
}

class fault_injection : public testing::TestWithParam<fault_case> {};

TEST_P(fault_injection, ends_with_its_status_and_creates_nothing_it_should_not) {
  const fault_case& c = GetParam();
  const bool needs_strace =
      c.kind == fault::write_fails_part_way || c.kind == fault::read_fails_part_way;
  if (needs_strace && !working_strace()) GTEST_SKIP() << "strace is not installed or cannot trace";
  const std::string dir = make_temp_dir();
  const std::string in = dir + "/in";
  const std::string out = dir + "/out";
  const bytes& input = c.program == lzpack ? big_input() : big_container();
  const size_t full_output = c.program == lzpack ? big_container().size() : big_input().size();
  write_whole(in, input);
  // A redirected standard output is opened before the command starts; it exists either way.
  if (c.standard_output && c.output != after::output_consumed) write_whole(out, {});

  const prepared_run run = prepare(c, in, out, working_strace().value_or(""));
  const run_result r = run_command(run.argv, run.options);
  EXPECT_NE(std::find(c.statuses.begin(), c.statuses.end(), r.status), c.statuses.end())
      << "status " << r.status;
  EXPECT_EQ(r.err, r.status == died_of_sigpipe ? "" : c.err);
  EXPECT_TRUE(r.out.empty());
  switch (c.output) {
    case after::partial_output: {
      // What was written before the fault stays behind; the status says it is incomplete.
      const size_t size = read_whole(out).size();
      EXPECT_GT(size, 0u);
      EXPECT_LT(size, full_output);
      if (c.kind == fault::file_size_limit) {
        EXPECT_LE(size, file_size_limit_blocks * 1024u);
      }
      break;
    }
    case after::nothing_created:
      EXPECT_FALSE(std::filesystem::exists(out));
      break;
    case after::output_consumed:
      break;
  }
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(table, fault_injection, testing::ValuesIn(fault_cases()),
                         [](const auto& info) { return test_case_name(info.param.name); });

// The standard output or a file cannot be had when the address space is too small for a block:
// status 2, and nothing created.
void make_sparse_file(const std::string& path, int64_t size) {
  write_whole(path, {});
  std::filesystem::resize_file(path, static_cast<uintmax_t>(size));
}

const std::string no_memory = "Could not allocate memory: Cannot allocate memory\n";

class allocation_fails : public testing::Test {
 protected:
  void SetUp() override {
    if (!address_space_can_be_limited) GTEST_SKIP() << "address space limits do not apply here";
    dir = make_temp_dir();
  }
  void TearDown() override {
    if (!dir.empty()) {
      EXPECT_FALSE(std::filesystem::exists(dir + "/out"));
      std::filesystem::remove_all(dir);
    }
  }
  std::string dir;
};

TEST_F(allocation_fails, lzpack_output_block) {
  make_sparse_file(dir + "/in", address_space_limit / 2);
  const run_result r = run_with_address_space_limit({lzpack, dir + "/in", dir + "/out"}, {});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, no_memory);
}

TEST_F(allocation_fails, lzpack_growing_the_standard_input_block) {
  make_sparse_file(dir + "/in", address_space_limit * 2);
  const run_result r =
      run_with_address_space_limit({lzpack, "-", dir + "/out"}, {.stdin_path = dir + "/in"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, no_memory);
}

TEST_F(allocation_fails, lzunpack_output_block) {
  write_whole(dir + "/in", container_of(static_cast<uint32_t>(address_space_limit * 4),
                                        from_hex("08 01 61 62 63 02 03")));
  const run_result r = run_with_address_space_limit({lzunpack, dir + "/in", dir + "/out"}, {});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, no_memory);
}

// Valid containers of several shapes: lzpack's for text, for bytes that do not compress and for
// long runs; abcabcabc, both flag-byte placements of an 8th match, and both match forms.
std::vector<bytes> valid_containers() {
  bytes text;
  for (int i = 0; i < 12; ++i)
    text = concat({text, from_text("the cat sat on mat " + std::to_string(i * 7))});
  const bytes runs = concat({bytes(3000, 'a'), repeat(from_text("xyz"), 400), bytes(5000, 'b')});
  std::vector<bytes> all = {pack(text), pack(random_bytes(120, 256, 29)), pack(runs)};
  for (const char* name : {"abcabcabc", "eighth match opens a token group",
                           "eighth match closes its token group", "far and near match"})
    all.push_back(container_of_fixture(decoder_fixture_named(name)));
  return all;
}

bytes first_bytes(const bytes& whole, size_t length) {
  return bytes(whole.begin(), whole.begin() + static_cast<long>(length));
}

void expect_refused(const run_result& r) {
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, codec_failed);
  EXPECT_TRUE(r.out.empty());
}

// Cut anywhere, between tokens or inside one, a container decodes to fewer bytes than its
// header says: it is refused with status 4, by path and by pipe, creates no output file and
// writes nothing to the standard output. It is never read beyond its end.
TEST(damaged_container, every_truncation_gives_status_4_and_writes_nothing) {
  const std::string dir = make_temp_dir();
  const std::vector<bytes> containers = valid_containers();
  for (size_t i = 0; i < containers.size(); ++i) {
    const bytes& whole = containers[i];
    for (size_t length = 1; length < whole.size(); ++length) {
      SCOPED_TRACE("container " + std::to_string(i) + " cut to " + std::to_string(length) + " of " +
                   std::to_string(whole.size()) + " bytes");
      const bytes cut = first_bytes(whole, length);
      write_whole(dir + "/in", cut);
      expect_refused(run_command({lzunpack, dir + "/in", dir + "/out"}));
      EXPECT_FALSE(std::filesystem::exists(dir + "/out"));
      expect_refused(run_command({lzunpack, "-", "-"}, {.input = cut}));
    }
  }
  std::filesystem::remove_all(dir);
}

// A cut container leaves an output file that is there as it was, by path and from a pipe, and
// the input's own file as well.
TEST(damaged_container, truncation_leaves_an_existing_output_as_it_was) {
  const bytes old_output = from_text("old contents");
  const std::string dir = make_temp_dir();
  const std::string in = dir + "/in";
  const std::string out = dir + "/out";
  for (const bytes& whole : valid_containers()) {
    const bytes cut = first_bytes(whole, whole.size() / 2);
    SCOPED_TRACE(to_hex(cut));
    write_whole(in, cut);
    write_whole(out, old_output);
    expect_refused(run_command({lzunpack, in, out}));
    EXPECT_EQ(read_whole(out), old_output);
    expect_refused(run_command({lzunpack, "-", out}, {.input = cut}));
    EXPECT_EQ(read_whole(out), old_output);
    expect_refused(run_command({lzunpack, in, in}));
    EXPECT_EQ(read_whole(in), cut);
    expect_refused(run_command({lzunpack, "-", in}, {.stdin_path = in}));
    EXPECT_EQ(read_whole(in), cut);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                            std::filesystem::directory_iterator()),
              2);
  }
  std::filesystem::remove_all(dir);
}

// One byte changed anywhere: status 0 with exactly unpacked_size bytes, or 4 with nothing on
// the standard output. A change in unpacked_size may also make it too large to allocate.
TEST(damaged_container, single_byte_flips_give_status_0_or_4_with_nothing_written_on_4) {
  const std::string dir = make_temp_dir();
  for (const bytes& whole : valid_containers()) {
    for (size_t at = 0; at < whole.size(); ++at) {
      for (const uint8_t flip : {0x01, 0xFF}) {
        bytes damaged = whole;
        damaged[at] ^= flip;
        SCOPED_TRACE(to_hex(damaged));
        write_whole(dir + "/in", damaged);
        const run_result r = run_command({lzunpack, dir + "/in", "-"});
        const bool in_size_field =
            at >= DOZU_UNPACKED_SIZE_OFFSET && at < DOZU_UNPACKED_SIZE_OFFSET + DOZU_FIELD_SIZE;
        if (r.status == 0) {
          EXPECT_FALSE(r.out.empty());
          EXPECT_EQ(r.out.size(), dozu_header_load(damaged.data()).unpacked_size);
          EXPECT_EQ(r.err, "");
        } else if (r.status == 2 && in_size_field) {
          EXPECT_EQ(r.err.rfind("Could not allocate memory: ", 0), 0u) << r.err;
          EXPECT_TRUE(r.out.empty());
        } else {
          EXPECT_EQ(r.status, 4);
          EXPECT_EQ(r.err, codec_failed);
          EXPECT_TRUE(r.out.empty());
        }
      }
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
