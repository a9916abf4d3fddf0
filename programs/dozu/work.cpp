#include "programs/dozu/work.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dozu/dozu.h"
#include "programs/dozu/interrupt.h"
#include "programs/files/block_memory.h"
#include "programs/files/command.h"
#include "programs/files/container_block.h"
#include "programs/files/file_replace.h"
#include "programs/files/glberr.h"

const char empty_input_reason[] = "empty: a container holds one byte or more";

namespace {

const char too_large_input[] = "2 GiB or more: too large for a container";
const char no_memory[] = "not enough memory";
const char damaged[] = "cut short or damaged";

bool from_stdin(const cli_job& job) {
  return job.source == "-";
}

// The whole input, or null with the reason set.
uint8_t* read_job_input(const cli_job& job, int32_t* length, cli_result* result) {
  uint8_t* in = read_input(job.source.c_str(), length);
  if (in == nullptr) result->reason = glberr == EFBIG ? too_large_input : std::strerror(glberr);
  return in;
}

// Removes the source once its output is whole, where the output is another file.
bool remove_source(const cli_job& job, const cli_options& options, cli_result* result) {
  if (!options.remove_source || from_stdin(job) || job.output.empty()) return true;
  if (std::remove(job.source.c_str()) == 0) return true;
  result->reason = "written to " + job.output + ", but not removed: " + std::strerror(errno);
  return false;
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
    const char* model = from_stdin(job) ? nullptr : job.source.c_str();
    // On the disk before its source may go, or is replaced by it; otherwise, as other
    // compressors do, left to the system, since a crash then loses no more than the new file.
    const bool durable = options.remove_source || same_file;
    const int32_t written =
        file_publish_data(job.output.c_str(), model, data, length, job.overwrite, durable);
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
  uint8_t* in = read_job_input(job, &n, result);
  if (in == nullptr) return;
  result->unpacked = n;
  if (n == 0) {
    result->reason = empty_input_reason;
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

// Decodes the container in `in`: the block of its unpacked bytes, or null with the reason set.
uint8_t* decode(const uint8_t* in, int32_t in_length, cli_result* result) {
  result->packed = in_length;
  if (in_length < DOZU_HEADER_SIZE) {
    result->reason = "cut short: no whole header";
    return nullptr;
  }
  const dozu_header header = dozu_header_load(in);
  result->unpacked = header.unpacked_size;
  // The decoder counts in 32 signed bits; an empty container is none that lzpack writes.
  if (header.unpacked_size > INT32_MAX) {
    result->reason = "holds 2 GiB or more: too large to unpack";
    return nullptr;
  }
  if (header.unpacked_size == 0) {
    result->reason = damaged;
    return nullptr;
  }
  const int32_t unpacked = static_cast<int32_t>(header.unpacked_size);
  uint8_t* out = allocate_block(header.unpacked_size);
  if (out == nullptr) {
    result->reason = no_memory;
    return nullptr;
  }
  if (da_dazu_decompress(in + DOZU_HEADER_SIZE, in_length - DOZU_HEADER_SIZE, out, unpacked) !=
      unpacked) {
    result->reason = damaged;
    std::free(out);
    return nullptr;
  }
  return out;
}

void unpack(const cli_job& job, const cli_options& options, cli_result* result) {
  int32_t n = 0;
  uint8_t* in = read_job_input(job, &n, result);
  if (in == nullptr) return;
  uint8_t* out = decode(in, n, result);
  std::free(in);
  if (out == nullptr) return;
  if (options.mode == cli_mode::test) {
    result->ok = true;
    std::free(out);
    return;
  }
  deliver(job, options, out, out, static_cast<int32_t>(result->unpacked), result);
}

// The first 16 bytes of the file, or false with the reason set.
bool read_header(const cli_job& job, uint8_t* header, cli_result* result) {
  std::FILE* file = std::fopen(job.source.c_str(), "rb");
  if (file == nullptr) {
    result->reason = std::strerror(errno);
    return false;
  }
  const size_t got = std::fread(header, 1, DOZU_HEADER_SIZE, file);
  const bool failed = std::ferror(file) != 0;
  const int error = errno;
  std::fclose(file);
  if (got == DOZU_HEADER_SIZE) return true;
  result->reason = failed ? std::strerror(error) : "cut short: no whole header";
  return false;
}

// The sizes that the header gives; with -v the whole container is decoded as -t does, and one
// that does not decode whole fails.
void list(const cli_job& job, const cli_options& options, cli_result* result) {
  uint8_t header[DOZU_HEADER_SIZE];
  const bool check = options.verbosity >= verbosity_verbose;
  if (check || from_stdin(job)) {
    int32_t n = 0;
    uint8_t* in = read_job_input(job, &n, result);
    if (in == nullptr) return;
    if (n >= DOZU_HEADER_SIZE) std::memcpy(header, in, DOZU_HEADER_SIZE);
    cli_result decoded;
    uint8_t* out = decode(in, n, &decoded);
    std::free(in);
    std::free(out);
    result->whole = out != nullptr;
    if (n < DOZU_HEADER_SIZE) {
      result->reason = decoded.reason;
      return;
    }
  } else if (!read_header(job, header, result)) {
    return;
  }
  const dozu_header fields = dozu_header_load(header);
  result->unpacked = fields.unpacked_size;
  result->packed = int64_t{fields.packed_size} + DOZU_HEADER_SIZE;
  result->ok = !check || result->whole;
  if (!result->ok) result->reason = damaged;
}

}  // namespace

void do_job(const cli_job& job, const cli_options& options, int32_t codec_threads,
            cli_result* result) {
  if (!job.refusal.empty()) {
    result->reason = job.refusal;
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
