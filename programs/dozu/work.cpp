#include "programs/dozu/work.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dozu/dozu.h"
#include "programs/dozu/containers.h"
#include "programs/dozu/decoding.h"
#include "programs/dozu/interrupt.h"
#include "programs/dozu/job_input.h"
#include "programs/dozu/listing.h"
#include "programs/dozu/output_file.h"
#include "programs/files/block_memory.h"
#include "programs/files/container_block.h"
#include "programs/files/file_replace.h"
#include "programs/files/glberr.h"

const char empty_input_notice[] = "empty: left as it is, since a container holds one byte or more";

namespace {

const char no_memory[] = "not enough memory";

bool from_stdin(const cli_job& job) {
  return job.source == "-";
}

// Removes the source once its output is whole, where the output is another regular file.
bool remove_source(const cli_job& job, const cli_options& options, cli_result* result) {
  if (!options.remove_source || from_stdin(job) || job.output.empty()) return true;
  if (job.keep_source) {
    result->notice = "kept, since its output " + job.output + " is no regular file";
    return true;
  }
  if (std::remove(job.source.c_str()) == 0) return true;
  result->reason = "written to " + job.output + ", but not removed: " + std::strerror(errno);
  return false;
}

// Puts the data at the job's output: into a device or FIFO that is there, else as a new file
// that takes its source's times. 0, or -1 with glberr set.
int32_t write_output_file(const cli_job& job, const cli_options& options, const uint8_t* data,
                          int32_t length, bool same_file) {
  if (job.output_is_device) return write_into_device(job.output, data, length);
  if (!options.output_dir.empty() && make_folders_for(job.output) != 0) return -1;
  const char* model = from_stdin(job) ? nullptr : job.source.c_str();
  // On the disk before its source may go, or is replaced by it; otherwise, as other
  // compressors do, left to the system, since a crash then loses no more than the new file.
  const bool durable = options.remove_source || same_file;
  if (file_publish_data(job.output.c_str(), model, data, length, job.overwrite, durable) != 0)
    return -1;
  if (model != nullptr) take_times_of(job.source, job.output);
  return 0;
}

// Writes the output file, or holds the data for the standard output; the block is then the
// result's to free.
void deliver(const cli_job& job, const cli_options& options, void* block, uint8_t* data,
             int32_t length, cli_result* result) {
  if (job.output.empty()) {
    result->held_block = block;
    result->held = data;
    result->held_length = length;
    result->ok = true;
    return;
  }
  // Writing the source over itself in place is left to -f, and then the source must stay.
  const bool same_file =
      !from_stdin(job) && paths_name_same_file(job.source.c_str(), job.output.c_str());
  if (!begin_output()) {
    result->reason = "interrupted";
  } else {
    const int32_t written = write_output_file(job, options, data, length, same_file);
    end_output();
    if (written != 0) {
      result->reason = glberr == EEXIST ? job.output + " already exists (-f overwrites it)"
                                        : job.output + ": " + std::strerror(glberr);
    } else {
      result->ok = same_file || remove_source(job, options, result);
    }
  }
  std::free(block);
}

void pack(const cli_job& job, const cli_options& options, int32_t codec_threads,
          cli_result* result) {
  int32_t n = 0;
  uint8_t* in = read_job_input(job, &n, &result->reason);
  if (in == nullptr) return;
  result->unpacked = n;
  if (n == 0) {
    result->notice = empty_input_notice;
    result->left = true;
    result->ok = true;
    std::free(in);
    return;
  }
  // As lzpack does: the encoder's workspace in front of the container, in one block. The
  // parallel call brings its own memory, and pays off only for inputs it splits.
  const bool parallel = codec_threads != 1 && n >= DOZU_PARALLEL_MIN_INPUT;
  const int32_t tables_size = parallel ? 0 : dozu_compress_workspace_size(n);
  uint8_t* block = allocate_block(static_cast<uint64_t>(tables_size) + container_capacity(n));
  if (block == nullptr) {
    result->reason = no_memory;
    std::free(in);
    return;
  }
  uint8_t* out = block + tables_size;
  const int32_t stream =
      parallel ? dozu_compress_parallel(in, out + DOZU_HEADER_SIZE, n, codec_threads)
               : dozu_compress_with_workspace(in, out + DOZU_HEADER_SIZE, n, block, tables_size);
  std::free(in);
  if (stream == DOZU_NO_MEMORY) {
    result->reason = no_memory;
  } else if (stream == -1 || stream > INT32_MAX - DOZU_HEADER_SIZE) {
    // A container whose length a signed 32-bit count cannot hold is refused, not written cut.
    result->reason = "its container would pass 2^31 - 1 bytes";
  } else if (stream < 1) {
    result->reason = "the encoder failed";
  } else {
    fill_header(out, n, stream);
    result->packed = stream + DOZU_HEADER_SIZE;
    deliver(job, options, block, out, stream + DOZU_HEADER_SIZE, result);
    return;
  }
  std::free(block);
}

void unpack(const cli_job& job, const cli_options& options, cli_result* result) {
  int32_t n = 0;
  uint8_t* in = read_job_input(job, &n, &result->reason);
  if (in == nullptr) return;
  const container_layout layout = lay_out_containers_in(in, n);
  uint8_t* out = decode_layout(in, layout, options.mode == cli_mode::test, result);
  std::free(in);
  if (out == nullptr) return;
  if (options.mode == cli_mode::test) {
    result->ok = true;
    std::free(out);
    return;
  }
  // As lzunpack does, what decodes is unpacked; the rest is named.
  const std::string flaw = layout_flaw(layout);
  if (!flaw.empty()) result->notice = "warning: " + flaw;
  deliver(job, options, out, out, static_cast<int32_t>(result->unpacked), result);
}

}  // namespace

void do_job(const cli_job& job, const cli_options& options, int32_t codec_threads,
            cli_result* result) {
  if (!job.refusal.empty()) {
    result->reason = job.refusal;
    return;
  }
  if (!job.notice.empty()) {
    result->notice = job.notice;
    result->left = true;
    result->ok = true;
    return;
  }
  switch (options.mode) {
    case cli_mode::pack:
      pack(job, options, codec_threads, result);
      return;
    case cli_mode::unpack:
    case cli_mode::test:
      unpack(job, options, result);
      return;
    case cli_mode::list:
      list(job, options, result);
      return;
  }
}
