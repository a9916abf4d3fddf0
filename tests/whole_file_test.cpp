// The whole-file helpers: reading streams and files whole, writing a block, glberr on failure.
#include "programs/files/whole_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "programs/files/glberr.h"
#include "programs/files/little_endian.h"
#include "tests/support/test_support.h"

namespace {

bytes pattern(size_t n) {
  bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(i * 31 + i / 251);
  return out;
}

// Reads what a writer thread pushes through a pipe in pieces of `piece` bytes.
bytes read_all_through_pipe(const bytes& data, size_t piece, int32_t* count, bool* ok) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  std::thread writer([&] {
    for (size_t at = 0; at < data.size(); at += piece) {
      const size_t n = std::min(piece, data.size() - at);
      EXPECT_EQ(write(fds[1], data.data() + at, n), static_cast<ssize_t>(n));
    }
    close(fds[1]);
  });
  std::FILE* stream = fdopen(fds[0], "rb");
  uint8_t* block = read_all(stream, count);
  writer.join();
  std::fclose(stream);
  *ok = block != nullptr;
  bytes got = block ? bytes(block, block + *count) : bytes{};
  std::free(block);
  return got;
}

TEST(read_all, reads_streams_whole) {
  struct sized {
    size_t size;
    size_t piece;
  };
  for (const sized s : {sized{0, 1}, sized{1, 1}, sized{65535, 65536}, sized{65536, 65536},
                        sized{65537, 65536}, sized{300000, 977}, sized{200000, 7}}) {
    SCOPED_TRACE(s.size);
    const bytes data = pattern(s.size);
    int32_t count = -1;
    bool ok = false;
    const bytes got = read_all_through_pipe(data, s.piece, &count, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(count, static_cast<int32_t>(s.size));
    EXPECT_EQ(got, data);
  }
}

TEST(read_all, ends_on_a_read_error) {
  // A directory opened as a stream fails every read without reaching end-of-file.
  std::FILE* stream = std::fopen(".", "rb");
  ASSERT_NE(stream, nullptr);
  glberr = 0;
  int32_t count = 0;
  EXPECT_EQ(read_all(stream, &count), nullptr);
  EXPECT_EQ(glberr, EISDIR);
  std::fclose(stream);
}

// A fresh folder for each test, removed afterwards.
class in_temp_folder : public testing::Test {
 protected:
  void TearDown() override { std::filesystem::remove_all(dir); }
  const std::string dir = make_temp_dir();
};

using read_file_in = in_temp_folder;
using file_create_from_data_in = in_temp_folder;

TEST_F(read_file_in, reads_a_file_whole) {
  const bytes data = pattern(100000);
  write_whole(dir + "/f", data);
  int32_t count = 0;
  uint8_t* block = read_file((dir + "/f").c_str(), &count);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(bytes(block, block + count), data);
  std::free(block);
}

TEST_F(read_file_in, fails_with_the_count_untouched) {
  write_whole(dir + "/empty", {});
  struct failing {
    std::string path;
    int32_t code;  // 0: any code
  };
  for (const failing& f :
       {failing{dir + "/empty", 0}, failing{dir + "/missing", ENOENT}, failing{dir, EISDIR}}) {
    SCOPED_TRACE(f.path);
    glberr = 0;
    // What a failed seek elsewhere leaves behind: it must not pass for this file's own error,
    // nor send an empty file down the way of pipes.
    errno = ESPIPE;
    int32_t count = 12345;
    EXPECT_EQ(read_file(f.path.c_str(), &count), nullptr);
    EXPECT_EQ(count, 12345);
    if (f.code != 0) {
      EXPECT_EQ(glberr, f.code);
    }
  }
}

TEST_F(file_create_from_data_in, truncates_and_writes) {
  write_whole(dir + "/f", pattern(5000));
  const bytes data = from_text("short");
  EXPECT_EQ(file_create_from_data((dir + "/f").c_str(), data.data(), 5), 0);
  EXPECT_EQ(read_whole(dir + "/f"), data);
}

TEST_F(file_create_from_data_in, reports_failures) {
  const bytes data = pattern(10);
  struct failing {
    std::string path;
    int32_t code;
  };
  // /dev/full takes the write into the buffer and refuses it only at the close.
  for (const failing& f : {failing{dir + "/no/such/dir", ENOENT}, failing{"/dev/full", ENOSPC}}) {
    SCOPED_TRACE(f.path);
    glberr = 0;
    EXPECT_EQ(file_create_from_data(f.path.c_str(), data.data(), 10), -1);
    EXPECT_EQ(glberr, f.code);
  }
}

TEST(write_little_endian, stores_least_significant_first) {
  struct le_case {
    int32_t count;
    bytes expected;
  };
  for (const le_case& c :
       {le_case{4, from_hex("02 10 00 00 EE EE EE")}, le_case{6, from_hex("02 10 00 00 00 00 EE")},
        le_case{1, from_hex("02 EE EE EE EE EE EE")},
        le_case{0, from_hex("EE EE EE EE EE EE EE")}}) {
    bytes out(7, 0xEE);
    write_little_endian(0x1002, out.data(), c.count);
    EXPECT_EQ(out, c.expected) << c.count;
  }
  bytes out(4);
  write_little_endian(0xA1B2C3D4, out.data(), 4);
  EXPECT_EQ(out, from_hex("D4 C3 B2 A1"));
}

}  // namespace
