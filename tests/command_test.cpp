// Both commands run as processes: arguments and input, then status, messages, output and the
// state of the output file.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "dozu/dozu.h"
#include "tests/support/fixtures.h"
#include "tests/support/oracle_encoder.h"
#include "tests/support/test_support.h"

namespace {

const std::string lzpack = LZPACK_PATH;
const std::string lzunpack = LZUNPACK_PATH;
const std::string codec_failed = "Interpreting DOZU file failed. Invalid file?";
const bytes untouched = from_text("old contents");

std::string usage(const std::string& program) {
  return "Syntax: " + program + " <input> <output>\nYou may use \"-\" for stdin/stdout\n";
}

const bytes abc_container = container_fixture_named("abcabcabc").container;

// What lzunpack writes on the standard error stream for a status.
std::string message_for(int status) {
  switch (status) {
    case 0:
      return "";
    case 2:
      return "Could not allocate memory: Cannot allocate memory\n";
    default:
      return codec_failed;
  }
}

struct command_case {
  std::string name;
  std::string program;
  std::vector<std::string> args;  // "IN" and "OUT" stand for files in a fresh folder
  std::optional<bytes> input_file;
  run_options options;
  int status;
  std::string err;                     // exact text; a trailing '*' accepts any rest
  bytes out;                           // the standard output
  std::optional<bytes> out_file = {};  // what OUT then holds; none: it is left as it was
};

// clang-format off
std::vector<command_case> command_cases() {
  std::vector<command_case> cases;
  for (const std::string& p : {lzpack, lzunpack}) {
    const std::string tool = std::filesystem::path(p).filename().string();
    const auto named = [&](const std::string& what) { return tool + ": " + what; };
    const bytes good = tool == "lzpack" ? from_text("abcabcabc") : abc_container;
    cases.insert(cases.end(), {
      {named("no arguments"), p, {}, {}, {}, 1, usage(p), {}},
      {named("one argument"), p, {"IN"}, good, {}, 1, usage(p), {}},
      {named("three arguments"), p, {"IN", "OUT", "x"}, good, {}, 1, usage(p), {}},
      {named("missing input"), p, {"IN", "OUT"}, {}, {}, 2,
       "Could not allocate memory: No such file or directory\n", {}},
      {named("empty input file"), p, {"IN", "OUT"}, bytes{}, {}, 2, "Could not allocate memory: *", {}},
      {named("input is a directory"), p, {"/", "OUT"}, {}, {}, 2,
       "Could not allocate memory: Is a directory\n", {}},
      {named("standard input is a directory"), p, {"-", "OUT"}, {}, {.stdin_path = "/"}, 2,
       "Could not allocate memory: Is a directory\n", {}},
      {named("output folder missing"), p, {"IN", "/nonexistent/dir/out"}, good, {}, 3,
       "Creating file failed: No such file or directory\n", {}},
      {named("output on a full disk"), p, {"IN", "/dev/full"}, good, {}, 3,
       "Creating file failed: No space left on device\n", {}},
      {named("standard output on a full disk"), p, {"IN", "-"}, good, {.stdout_path = "/dev/full"}, 3,
       "Creating file failed: No space left on device\n", {}},
      {named("standard output closed"), p, {"IN", "-"}, good, {.stdout_path = "closed"}, 3,
       "Creating file failed: Bad file descriptor\n", {}},
    });
  }
  const bytes abc = from_text("abcabcabc");
  cases.insert(cases.end(), {
    {"lzunpack: abcabcabc to a file", lzunpack, {"IN", "OUT"}, abc_container, {}, 0, "", {}, abc},
    {"lzunpack: pipe to pipe", lzunpack, {"-", "-"}, {}, {.input = abc_container}, 0, "", abc},
    {"lzunpack: hyphenated name is a file", lzunpack, {"-in", "OUT"}, {}, {}, 0, "", {}, abc},
  });
  // The container fixtures from a file to the standard output; one whose output block may not
  // be had is the limit tests' business.
  for (const container_fixture& f : container_fixtures()) {
    if (f.output_block_may_fail) continue;
    cases.push_back({"lzunpack: " + f.name, lzunpack, {"IN", "-"}, f.container, {}, f.status,
                     message_for(f.status), f.output});
  }
  cases.insert(cases.end(), {
    {"lzpack: one byte", lzpack, {"IN", "-"}, from_hex("41"), {}, 0, "",
     from_hex("4A 44 4C 5A 02 10 00 00 01 00 00 00 03 00 00 00 00 00 41")},
    {"lzpack: abcabcabc to a file", lzpack, {"IN", "OUT"}, abc, {}, 0, "", {}, abc_container},
    {"lzpack: empty standard input", lzpack, {"-", "OUT"}, {}, {}, 4, codec_failed, {}},
  });
  // The size field, but not the whole header: nothing is read or formed past the input's end.
  for (size_t length = 12; length < DOZU_HEADER_SIZE; ++length) {
    cases.push_back({"lzunpack: size field but no stream in " + std::to_string(length) + " bytes",
                     lzunpack, {"IN", "OUT"},
                     bytes(abc_container.begin(), abc_container.begin() + static_cast<long>(length)),
                     {}, 4, codec_failed, {}});
  }
  return cases;
}
// clang-format on

void PrintTo(const command_case& c, std::ostream* os) {
  *os << c.name;
}

class command : public testing::TestWithParam<command_case> {};

void expect_message(const std::string& got, const std::string& expected) {
  if (!expected.empty() && expected.back() == '*') {
    const std::string head = expected.substr(0, expected.size() - 1);
    EXPECT_EQ(got.substr(0, head.size()), head);
    EXPECT_EQ(got.back(), '\n');
  } else {
    EXPECT_EQ(got, expected);
  }
}

TEST_P(command, ends_with_its_status_message_and_output) {
  const command_case& c = GetParam();
  const std::string dir = make_temp_dir();
  if (c.input_file) write_whole(dir + "/in", *c.input_file);
  write_whole(dir + "/-in", abc_container);
  write_whole(dir + "/out", untouched);
  std::vector<std::string> argv = {c.program};
  for (const std::string& a : c.args) {
    argv.push_back(a == "IN" ? "in" : a == "OUT" ? "out" : a);
  }
  run_options options = c.options;
  options.cwd = dir;
  const run_result r = run_command(argv, options);
  EXPECT_EQ(r.status, c.status);
  expect_message(r.err, c.err);
  EXPECT_EQ(to_hex(r.out), to_hex(c.out));
  EXPECT_EQ(read_whole(dir + "/out"), c.out_file.value_or(untouched));
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(table, command, testing::ValuesIn(command_cases()),
                         [](const auto& info) { return test_case_name(info.param.name); });

constexpr size_t reference_input_limit = 1 << 20;

// Packs and unpacks through files and through pipes; both ways give the input back, and the
// container is the reference encoder's.
void expect_round_trip(const bytes& input) {
  const std::string dir = make_temp_dir();
  write_whole(dir + "/in", input);
  ASSERT_EQ(run_command({lzpack, dir + "/in", dir + "/packed"}).status, 0);
  const bytes packed = read_whole(dir + "/packed");
  ASSERT_GE(packed.size(), 16u);
  EXPECT_EQ(load_le32(packed, DOZU_UNPACKED_SIZE_OFFSET), input.size());
  EXPECT_EQ(load_le32(packed, DOZU_PACKED_SIZE_OFFSET), packed.size() - DOZU_HEADER_SIZE);
  EXPECT_TRUE(packed == pack(input));
  // The reference encoder takes seconds a MiB, and the large input is there for its size.
  if (input.size() <= reference_input_limit) {
    EXPECT_TRUE(packed ==
                container_of(static_cast<uint32_t>(input.size()), oracle_compress(input)));
  }
  ASSERT_EQ(run_command({lzunpack, dir + "/packed", dir + "/back"}).status, 0);
  EXPECT_TRUE(read_whole(dir + "/back") == input);

  const run_result piped = run_command({lzpack, "-", "-"}, {.input = input});
  ASSERT_EQ(piped.status, 0);
  EXPECT_TRUE(piped.out == packed);
  const run_result back = run_command({lzunpack, "-", "-"}, {.input = piped.out});
  ASSERT_EQ(back.status, 0);
  EXPECT_TRUE(back.out == input);
  std::filesystem::remove_all(dir);
}

TEST(commands_as_a_pair, round_trip_generated_inputs) {
  bytes every_value;
  for (int round = 0; round < 3; ++round)
    for (int i = 0; i < 256; ++i) every_value.push_back(static_cast<uint8_t>(i));
  const bytes newlines = repeat(from_hex("0D 0A 1A 0A 0D 00 FF"), 500);
  bytes mixed;
  for (int64_t i = 0; i < 100000; ++i)
    mixed.push_back(static_cast<uint8_t>((i * i) % 251 ^ (i / 700)));
  // Random bytes do not compress: a stream past 16 MiB, so that no size field passes with its
  // top byte left as fresh memory had it.
  const bytes beyond_24_bits = random_bytes((17 << 20) + 5, 256, 17);
  for (const bytes& input :
       {every_value, newlines, mixed, bytes(70000, 0), from_hex("41"), beyond_24_bits}) {
    SCOPED_TRACE(input.size());
    expect_round_trip(input);
  }
}

TEST(commands_as_a_pair, round_trip_the_corpus) {
  const std::vector<corpus_file> files = load_corpus();
  if (files.empty()) GTEST_SKIP() << "no corpus folder";
  for (const corpus_file& f : files) {
    SCOPED_TRACE(f.name);
    expect_round_trip(f.data);
  }
}

TEST(commands_as_a_pair, same_path_for_input_and_output_replaces_the_file) {
  const std::string dir = make_temp_dir();
  const std::string path = dir + "/f";
  const bytes abc = from_text("abcabcabc");
  write_whole(path, abc);
  ASSERT_EQ(run_command({lzpack, path, path}).status, 0);
  EXPECT_EQ(read_whole(path), abc_container);
  ASSERT_EQ(run_command({lzunpack, path, path}).status, 0);
  EXPECT_EQ(read_whole(path), abc);
  std::filesystem::remove_all(dir);
}

// An input path that cannot be seeked is read to its end, and gives what the same bytes give on
// the standard input: the container or the unpacked bytes, or for an empty one status 4.
TEST(commands_as_a_pair, input_paths_that_cannot_be_seeked_read_like_the_standard_input) {
  const struct {
    std::string name;
    std::string script;  // $0 the program, reading file "in" through the path
  } ways[] = {
      {"named pipe", "mkfifo pipe && { cat in >pipe & } && exec \"$0\" pipe -"},
      {"process substitution", "exec \"$0\" <(cat in) -"},
      {"/dev/stdin on a pipe", "cat in | \"$0\" /dev/stdin -"},
  };
  for (const std::string& program : {lzpack, lzunpack}) {
    // Longer than a read chunk and a pipe's buffer, so that it comes in many pieces.
    for (const bytes& input : {program == lzpack ? big_input() : big_container(), bytes{}}) {
      const run_result expected = run_command({program, "-", "-"}, {.input = input});
      for (const auto& way : ways) {
        SCOPED_TRACE(program + ", " + way.name + ", " + std::to_string(input.size()) + " bytes");
        const std::string dir = make_temp_dir();
        write_whole(dir + "/in", input);
        const run_result r = run_command({"/bin/bash", "-c", way.script, program}, {.cwd = dir});
        EXPECT_EQ(r.status, expected.status);
        EXPECT_EQ(r.err, expected.err);
        EXPECT_TRUE(r.out == expected.out) << r.out.size() << " bytes";
        std::filesystem::remove_all(dir);
      }
    }
  }
}

}  // namespace
