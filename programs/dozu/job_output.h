// One job's output while it is being made. A regular file's goes to a temporary file beside it,
// renamed once whole. A device, a FIFO or the standard output gets nothing of an output that
// fails, so theirs is held: in memory up to a bound, beyond it in an unnamed temporary file,
// and copied out once whole.
#ifndef PROGRAMS_DOZU_JOB_OUTPUT_H
#define PROGRAMS_DOZU_JOB_OUTPUT_H

#include <cstdint>
#include <string>
#include <vector>

struct job_output {
  int descriptor = -1;        // the temporary file; -1 while the bytes are held in memory
  char* temporary = nullptr;  // its name, for a regular file's output; null for an unnamed one
  std::vector<uint8_t> held;  // the bytes while they are in memory
  int64_t length = 0;         // the bytes written so far
  int error = 0;              // the error code of the write that failed
};

// Starts an output that will be published at path (a regular file), or held (path empty):
// true, or false with glberr set.
bool open_job_output(const std::string& path, job_output* output);

// Adds length bytes at the end: 0, or -1 with glberr and error set.
int32_t write_job_output(job_output* output, const uint8_t* data, int32_t length);

// Writes length bytes over those already written at offset: 0, or -1 with glberr set.
int32_t patch_job_output(job_output* output, int64_t offset, const uint8_t* data, int32_t length);

// Renames the temporary file to path, with model's mode and owner (a new file's for a null
// model), over a file there only with overwrite, on the disk first with durable: 0, or -1 with
// glberr set and nothing left behind. The output is closed either way.
int32_t publish_job_output(job_output* output, const char* path, const char* model, bool overwrite,
                           bool durable);

// Writes a held output, from its start, to the descriptor: 0, or -1 with glberr set.
int32_t copy_job_output(job_output* output, int descriptor);

// Drops the output and all it holds; a job_output that holds nothing may be dropped too.
void drop_job_output(job_output* output);

#endif
