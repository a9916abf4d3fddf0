/*
 * Collects one job's output in one of three places, told apart by two fields: in memory while
 * descriptor is -1, in a named temporary file while temporary is set, otherwise in an unnamed
 * file. Writes append and patches overwrite, wherever the bytes are. A named output ends in
 * publishing and a held one in copying, and dropping releases whatever is left.
 */
#include "programs/dozu/job_output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "programs/files/file_replace.h"
#include "programs/files/glberr.h"

namespace {

// A held output stays in memory up to this, so that many small files cost no files.
constexpr int64_t held_in_memory = 1 << 20;
constexpr int32_t copy_piece = 1 << 18;

int32_t fail_with(int32_t code) {
  glberr = code;
  return -1;
}

// An unnamed file in the temporary folder, for a held output too large for memory.
int unnamed_temporary() {
  const char* folder = std::getenv("TMPDIR");
  std::string name =
      std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/.dozu-XXXXXX";
  const int descriptor = mkstemp(name.data());
  if (descriptor < 0) {
    glberr = errno;
    return -1;
  }
  // The file lives on without a name until its descriptor is closed, so nothing is left in the
  // folder however the process ends after this.
  unlink(name.c_str());
  return descriptor;
}

// Moves the bytes held in memory to an unnamed temporary file: 0, or -1 with glberr set.
int32_t spill(job_output* output) {
  output->descriptor = unnamed_temporary();
  if (output->descriptor < 0) return -1;
  const int32_t result = file_write_all(output->descriptor, output->held.data(),
                                        static_cast<int32_t>(output->held.size()));
  // Swapping with an empty vector gives the memory back, which clear() need not do. The bytes go
  // even if the write failed, so the output can then only be dropped.
  std::vector<uint8_t>().swap(output->held);
  return result;
}

}  // namespace

bool open_job_output(const std::string& path, job_output* output) {
  if (path.empty()) return true;
  output->descriptor = file_publish_begin(path.c_str(), &output->temporary);
  return output->descriptor >= 0;
}

int32_t write_job_output(job_output* output, const uint8_t* data, int32_t length) {
  if (output->descriptor < 0) {
    // With 1,000,000 bytes held, 48,576 more just fit the bound of 1,048,576. One byte beyond that
    // moves everything to a file, and later writes go straight there.
    if (output->length + length <= held_in_memory) {
      output->held.insert(output->held.end(), data, data + length);
      output->length += length;
      return 0;
    }
    if (spill(output) != 0) {
      output->error = glberr;
      return -1;
    }
  }
  if (file_write_all(output->descriptor, data, length) != 0) {
    output->error = glberr;
    return -1;
  }
  output->length += length;
  return 0;
}

int32_t patch_job_output(job_output* output, int64_t offset, const uint8_t* data, int32_t length) {
  if (output->descriptor < 0) {
    // The range must lie within the bytes already held, since the copy does not grow the vector.
    std::copy(data, data + length, output->held.begin() + offset);
    return 0;
  }
  while (length > 0) {
    // pwrite leaves the file position alone, so later writes still append at the end.
    const ssize_t wrote = pwrite(output->descriptor, data, static_cast<size_t>(length), offset);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return fail_with(wrote < 0 ? errno : EIO);
    data += wrote;
    offset += wrote;
    length -= static_cast<int32_t>(wrote);
  }
  return 0;
}

int32_t publish_job_output(job_output* output, const char* path, const char* model, bool overwrite,
                           bool durable) {
  const int32_t result =
      file_publish_end(output->descriptor, output->temporary, path, model, overwrite, durable);
  // Cleared on failure too, so that a later drop does not close or abandon the same file again.
  output->descriptor = -1;
  output->temporary = nullptr;
  return result;
}

int32_t copy_job_output(job_output* output, int descriptor) {
  if (output->descriptor < 0)
    return file_write_all(descriptor, output->held.data(),
                          static_cast<int32_t>(output->held.size()));
  std::vector<uint8_t> piece(copy_piece);
  for (int64_t at = 0; at < output->length;) {
    // Reading by offset starts at the first byte, although the writes left the file position at
    // the end.
    const ssize_t got = pread(output->descriptor, piece.data(), piece.size(), at);
    if (got < 0 && errno == EINTR) continue;
    // No bytes before length is reached means the file is shorter than what was written, reported
    // as EIO.
    if (got <= 0) return fail_with(got < 0 ? errno : EIO);
    if (file_write_all(descriptor, piece.data(), static_cast<int32_t>(got)) != 0) return -1;
    at += got;
  }
  return 0;
}

void drop_job_output(job_output* output) {
  if (output->temporary != nullptr) {
    file_publish_abandon(output->descriptor, output->temporary);
  } else if (output->descriptor >= 0) {
    close(output->descriptor);
  }
  output->descriptor = -1;
  output->temporary = nullptr;
  std::vector<uint8_t>().swap(output->held);
  output->length = 0;
}
