#include "programs/files/command.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include "programs/files/file_replace.h"
#include "programs/files/glberr.h"
#include "programs/files/whole_file.h"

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
  if (status == status_input_or_memory_failed) {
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

int32_t write_output(const char* input, const char* output, const uint8_t* data, int32_t length) {
  // A write that only reaches the runtime's buffer would otherwise fail unseen at exit.
  if (is_standard_stream(output)) return write_block(stdout, data, length);
  // Truncating the input to write over it would lose it to any failure on the way.
  const bool output_is_input = is_standard_stream(input) ? path_names_file_of_stream(output, stdin)
                                                         : paths_name_same_file(input, output);
  return output_is_input ? file_replace_with_data(output, data, length)
                         : file_create_from_data(output, data, length);
}

void ignore_file_size_signal() {
#ifdef SIGXFSZ
  // A write past a file-size limit then fails with EFBIG, and the run ends with its message.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
}
