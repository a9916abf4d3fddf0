#include "programs/files/whole_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "programs/files/block_memory.h"
#include "programs/files/glberr.h"

namespace {

// The largest input a signed 32-bit count can describe.
constexpr int64_t max_input = INT32_MAX;

// The file's length, or -1 with errno set. Measured in 64 bits: where long has 32 (Windows,
// 32-bit hosts), ftell wraps past 2 GiB and a huge file would be read as a short one.
int64_t file_length(std::FILE* file) {
#ifdef _WIN32
  if (_fseeki64(file, 0, SEEK_END) != 0) return -1;
  return _ftelli64(file);
#else
  if (fseeko(file, 0, SEEK_END) != 0) return -1;
  return ftello(file);
#endif
}

void* fail_with(int32_t code, void* to_free) {
  glberr = code;
  std::free(to_free);
  return nullptr;
}

// Whether the stream delivers more than `limit` further bytes, read into `scratch` (read_chunk
// bytes) and dropped. A read error counts as the end.
bool delivers_more_than(std::FILE* stream, int64_t limit, uint8_t* scratch) {
  int64_t seen = 0;
  while (!std::feof(stream) && !std::ferror(stream)) {
    seen += static_cast<int64_t>(std::fread(scratch, 1, read_chunk, stream));
    if (seen > limit) return true;
  }
  return false;
}

// One allocation and one read of the whole length, with the position back at the start.
uint8_t* read_seekable(std::FILE* file, int64_t length) {
  std::rewind(file);
  if (length > max_input) {
    // Some file systems give a directory a huge length; a probe read tells them from big files.
    glberr = std::fgetc(file) == EOF && std::ferror(file) ? errno : EFBIG;
    return nullptr;
  }
  uint8_t* block = allocate_block(static_cast<uint64_t>(length));
  if (block == nullptr) {
    glberr = errno;
  } else if (std::fread(block, static_cast<size_t>(length), 1, file) != 1) {
    glberr = errno;
    std::free(block);
    block = nullptr;
  }
  return block;
}

}  // namespace

uint8_t* read_all(std::FILE* stream, int32_t* count) {
  *count = 0;
  auto* block = static_cast<uint8_t*>(std::malloc(read_chunk));
  if (block == nullptr) return static_cast<uint8_t*>(fail_with(errno, nullptr));
  int64_t total = 0;
  int64_t room = read_chunk;
  while (!std::feof(stream)) {
    if (total == max_input) {
      // The block holds the most an input may have, and never more: where the address space
      // has 32 bits, a block of 2 GiB cannot be had at all. Any byte beyond is one too many.
      if (std::fgetc(stream) != EOF) return static_cast<uint8_t*>(fail_with(EFBIG, block));
      if (std::ferror(stream)) return static_cast<uint8_t*>(fail_with(errno, block));
      break;
    }
    const size_t got = std::fread(block + total, 1, static_cast<size_t>(room - total), stream);
    // A failing read may never reach end-of-file, so it ends the loop by itself.
    if (std::ferror(stream)) return static_cast<uint8_t*>(fail_with(errno, block));
    if (got == 0) continue;
    total += static_cast<int64_t>(got);
    *count = static_cast<int32_t>(total);
    const int64_t wanted = std::min(total + read_chunk, max_input);
    if (wanted == room) continue;
    void* grown = std::realloc(block, static_cast<size_t>(wanted));
    if (grown == nullptr) {
      // An input beyond the limit is refused as too large even where memory ran out first, as
      // in a 32-bit address space; the block is dropped, so it serves as the scratch space.
      const int32_t code = errno;
      const bool too_large = delivers_more_than(stream, max_input - total, block);
      return static_cast<uint8_t*>(fail_with(too_large ? EFBIG : code, block));
    }
    block = static_cast<uint8_t*>(grown);
    room = wanted;
  }
  return block;
}

uint8_t* read_file(const char* path, int32_t* count) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    glberr = errno;
    return nullptr;
  }
  const int64_t length = file_length(file);
  const int32_t seek_error = errno;
  uint8_t* block = nullptr;
  int32_t streamed = 0;
  if (length >= 0) {
    block = read_seekable(file, length);
  } else if (seek_error == ESPIPE) {
    // A pipe or a terminal has no length; its data is there to be read all the same.
    block = read_all(file, &streamed);
  } else {
    glberr = seek_error;
  }
  std::fclose(file);
  if (block != nullptr) *count = length >= 0 ? static_cast<int32_t>(length) : streamed;
  return block;
}

int32_t file_create_from_data(const char* path, const uint8_t* data, int32_t length) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) {
    glberr = errno;
    return -1;
  }
  if (write_block(file, data, length) != 0) {
    std::fclose(file);
    return -1;
  }
  if (std::fclose(file) != 0) {
    glberr = errno;
    return -1;
  }
  return 0;
}

int32_t write_block(std::FILE* file, const uint8_t* data, int32_t length) {
  // Buffered data that cannot be written shows only at the flush, as on a full disk.
  if (std::fwrite(data, static_cast<size_t>(length), 1, file) != 1 || std::fflush(file) != 0) {
    glberr = errno;
    return -1;
  }
  return 0;
}
