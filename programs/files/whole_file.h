// Whole-file input and output: a stream or file read into one heap block, a block written out.
// Failures store the runtime's errno in glberr before anything is released.
#ifndef PROGRAMS_FILES_WHOLE_FILE_H
#define PROGRAMS_FILES_WHOLE_FILE_H

#include <cstdint>
#include <cstdio>

// Bytes read per call, and the spare room kept after the data.
constexpr int32_t read_chunk = 65536;

// Reads the stream to its end. Null on a read error, an allocation failure or more than
// 2^31 - 1 bytes; *count then holds what had been read. The stream is left open. The block has
// read_chunk bytes of room after the data, but for an input that nearly reaches the limit.
uint8_t* read_all(std::FILE* stream, int32_t* count);

// Reads the whole file in one read; a file that cannot be seeked (a pipe, a terminal) is read
// to its end as read_all reads. Null, with *count untouched, when the file cannot be opened, is
// empty (but for one that cannot be seeked), is 2^31 bytes or longer, or delivers fewer bytes
// than its length.
uint8_t* read_file(const char* path, int32_t* count);

// Creates or truncates the file and writes length bytes: 0, or -1 when any step, the close
// included, fails. A file that was created stays behind.
int32_t file_create_from_data(const char* path, const uint8_t* data, int32_t length);

// Writes length bytes to the stream and flushes it, so that a failing write shows here: 0, or
// -1 with glberr set. The stream is left open.
int32_t write_block(std::FILE* file, const uint8_t* data, int32_t length);

#endif
