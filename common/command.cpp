#include "common/command.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "common/glberr.h"
#include "common/whole_file.h"

namespace {

bool is_standard_stream(const char* argument) {
  return std::strcmp(argument, "-") == 0;
}

void write_raw_to_stderr(const char* text) {
  std::fwrite(text, std::strlen(text), 1, stderr);
}

}  // namespace

int report_usage(const char* program) {
  std::fprintf(stderr, "Syntax: %s <input> <output>\n", program);
  write_raw_to_stderr("You may use \"-\" for stdin/stdout\n");
  return status_usage;
}

int report_failure(command_status status) {
  if (status == status_input_failed) {
    std::fprintf(stderr, "Could not allocate memory: %s\n", std::strerror(glberr));
  } else if (status == status_output_failed) {
    std::fprintf(stderr, "Creating file failed: %s\n", std::strerror(glberr));
  } else if (status == status_codec_failed) {
    write_raw_to_stderr("Interpreting DOZU file failed. Invalid file?");
  }
  return status;
}

uint8_t* read_input(const char* argument, int32_t* count) {
  return is_standard_stream(argument) ? read_all(stdin, count) : read_file(argument, count);
}

int32_t write_output(const char* argument, const uint8_t* data, int32_t length) {
  if (!is_standard_stream(argument)) return file_create_from_data(argument, data, length);
  // A write that only reaches the runtime's buffer would otherwise fail unseen at exit.
  if (std::fwrite(data, static_cast<size_t>(length), 1, stdout) != 1 || std::fflush(stdout) != 0) {
    glberr = errno;
    return -1;
  }
  return 0;
}

void ignore_file_size_signal() {
#ifdef SIGXFSZ
  // A write past a file-size limit then fails with EFBIG, and the run ends with its message.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
}
