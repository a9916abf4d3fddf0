// Inputs of 2 GiB or more are refused, never read with a length that has wrapped: on hosts where
// long or size_t has 32 bits a file of 2^32 + 3 bytes must not pass for one of 3 bytes.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "programs/files/glberr.h"
#include "programs/files/whole_file.h"
#include "tests/support/test_support.h"

namespace {

const std::string lzpack = LZPACK_PATH;
const std::string lzunpack = LZUNPACK_PATH;

// Lengths that a signed 32-bit count cannot hold; the second wraps to 3 in 32 unsigned bits.
constexpr uintmax_t large_sizes[] = {uintmax_t{1} << 31, (uintmax_t{1} << 32) + 3};

// A sparse file of the given length in a fresh folder, or "" where the file system has none.
std::string make_sparse_file(const std::string& dir, uintmax_t size) {
  const std::string path = dir + "/large";
  write_whole(path, from_hex("4A 44 4C 5A 02 10 00 00 03 00 00 00 03 00 00 00 00 00 61"));
  std::error_code error;
  std::filesystem::resize_file(path, size, error);
  return error ? std::string() : path;
}

TEST(large_input, read_file_refuses_it_with_the_count_untouched) {
  for (const uintmax_t size : large_sizes) {
    SCOPED_TRACE(size);
    const std::string dir = make_temp_dir();
    const std::string path = make_sparse_file(dir, size);
    if (path.empty()) GTEST_SKIP() << "no sparse files in " << dir;
    glberr = 0;
    int32_t count = 12345;
    uint8_t* block = read_file(path.c_str(), &count);
    EXPECT_EQ(block, nullptr);
    std::free(block);
    EXPECT_EQ(count, 12345);
    EXPECT_EQ(glberr, EFBIG);
    std::filesystem::remove_all(dir);
  }
}

TEST(large_input, both_programs_refuse_it_and_create_no_output) {
  for (const std::string& program : {lzpack, lzunpack}) {
    for (const uintmax_t size : large_sizes) {
      SCOPED_TRACE(program + " " + std::to_string(size));
      const std::string dir = make_temp_dir();
      const std::string path = make_sparse_file(dir, size);
      if (path.empty()) GTEST_SKIP() << "no sparse files in " << dir;
      const run_result r = run_command({program, path, dir + "/out"});
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.err, "Could not allocate memory: File too large\n");
      EXPECT_FALSE(std::filesystem::exists(dir + "/out"));
      std::filesystem::remove_all(dir);
    }
  }
}

}  // namespace
