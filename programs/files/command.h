// The steps both commands share: usage, reading the input, writing the output, the messages.
#ifndef PROGRAMS_FILES_COMMAND_H
#define PROGRAMS_FILES_COMMAND_H

#include <cstdint>

enum command_status : int {
  status_ok = 0,
  status_usage = 1,
  status_input_or_memory_failed = 2,  // the input could not be read, or a block not allocated
  status_output_failed = 3,
  status_codec_failed = 4
};

// Prints the two usage lines with the program's name; returns status_usage.
int report_usage(const char* program);

// Prints the message of a status 2 or 3 with the text of glberr, or writes the status-4 text;
// returns the status.
int report_failure(command_status status);

// Reads the standard input for "-", otherwise the named file. Null with glberr set on failure.
uint8_t* read_input(const char* argument, int32_t* count);

// Writes length bytes to the standard output for "-", otherwise to the named file: 0, or -1
// with glberr set. The standard output is flushed, so that a failing write shows here. An output
// file that is the input's file is replaced whole, and kept as it was on any failure.
int32_t write_output(const char* input, const char* output, const uint8_t* data, int32_t length);

// Lets a write past a file-size limit fail with its error instead of killing the process.
void ignore_file_size_signal();

#endif
