#include "programs/dozu/work.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "dozu/dozu.h"
#include "programs/dozu/containers.h"
#include "programs/dozu/decoding.h"
#include "programs/dozu/interrupt.h"
#include "programs/dozu/job_output.h"
#include "programs/dozu/job_source.h"
#include "programs/dozu/listing.h"
#include "programs/dozu/output_file.h"
#include "programs/files/file_replace.h"
#include "programs/files/glberr.h"

const char empty_input_notice[] = "empty: left as it is, since a container holds one byte or more";

namespace {

// The input taken and the room for the stream given to the encoder at a time.
constexpr int32_t pack_in_piece = 1 << 18;
constexpr int32_t pack_out_room = 1 << 18;

const char too_large_input[] = "2 GiB or more: too large for a container";
const char too_large_container[] = "its container would pass 2^31 - 1 bytes";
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

std::string output_failure(const cli_job& job, int error) {
  if (job.output.empty()) return std::string("stdout: ") + std::strerror(error);
  return error == EEXIST ? job.output + " already exists (-f overwrites it)"
                         : job.output + ": " + std::strerror(error);
}

// Starts the job's output: held for the standard output or a device, else a temporary file
// beside its path. false with the reason set.
bool start_output(const cli_job& job, const cli_options& options, job_output* output,
                  cli_result* result) {
  const bool held = job.output.empty() || job.output_is_device;
  if (!held && !options.output_dir.empty() && make_folders_for(job.output) != 0) {
    result->reason = output_failure(job, glberr);
    return false;
  }
  if (open_job_output(held ? std::string() : job.output, output)) return true;
  result->reason = output_failure(job, glberr);
  return false;
}

// Copies a held output into the device or FIFO that is there: 0, or -1 with glberr set.
int32_t write_into_device(const std::string& path, job_output* output) {
  const int descriptor = open_device(path);
  if (descriptor < 0) return -1;
  if (copy_job_output(output, descriptor) != 0) {
    close(descriptor);
    return -1;
  }
  if (close(descriptor) == 0) return 0;
  glberr = errno;
  return -1;
}

// Puts the whole output at the job's output: into a device or FIFO that is there, else renamed
// from its temporary file, with its source's times. 0, or -1 with glberr set.
int32_t publish_output(const cli_job& job, const cli_options& options, job_output* output,
                       bool same_file) {
  if (job.output_is_device) return write_into_device(job.output, output);
  const char* model = from_stdin(job) ? nullptr : job.source.c_str();
  // On the disk before its source may go, or is replaced by it; otherwise, as other
  // compressors do, left to the system, since a crash then loses no more than the new file.
  const bool durable = options.remove_source || same_file;
  if (publish_job_output(output, job.output.c_str(), model, job.overwrite, durable) != 0) return -1;
  if (model != nullptr) take_times_of(job.source, job.output);
  return 0;
}

// Publishes the whole output, or holds it for the standard output, and removes the source
// where asked. The output is the result's or dropped afterwards.
void deliver(const cli_job& job, const cli_options& options, job_output* output,
             cli_result* result) {
  if (job.output.empty()) {
    result->held = std::move(*output);
    *output = job_output{};
    result->holds_output = true;
    result->ok = true;
    return;
  }
  // Writing the source over itself in place is left to -f, and then the source must stay.
  const bool same_file =
      !from_stdin(job) && paths_name_same_file(job.source.c_str(), job.output.c_str());
  if (publish_output(job, options, output, same_file) != 0) {
    result->reason = output_failure(job, glberr);
  } else {
    result->ok = same_file || remove_source(job, options, result);
  }
}

struct aligned_free {
  void operator()(void* p) const { std::free(p); }
};

// An encoder in pieces: on one thread, or on several, with the same calls.
struct piece_encoder {
  std::unique_ptr<void, aligned_free> state;
  decltype(&dozu_encoder_feed) feed = dozu_encoder_feed;
  decltype(&dozu_encoder_late_byte) late_byte = dozu_encoder_late_byte;
  decltype(&dozu_encoder_progress) progress = dozu_encoder_progress;
};

void* aligned_state(int32_t size) {
  const int32_t a = DOZU_WORKSPACE_ALIGNMENT;
  return size > 0 ? std::aligned_alloc(a, static_cast<size_t>((size + a - 1) / a * a)) : nullptr;
}

// Starts an encoder on codec_threads threads; false where its state cannot be had.
bool start_encoder(int32_t codec_threads, piece_encoder* e) {
  if (codec_threads <= 1) {
    e->state.reset(aligned_state(DOZU_ENCODER_STATE_SIZE));
    return e->state != nullptr && dozu_encoder_init(e->state.get(), DOZU_ENCODER_STATE_SIZE) == 0;
  }
  const int32_t size = dozu_parallel_encoder_state_size(codec_threads);
  e->state.reset(aligned_state(size));
  e->feed = dozu_parallel_encoder_feed;
  e->late_byte = dozu_parallel_encoder_late_byte;
  e->progress = dozu_parallel_encoder_progress;
  return e->state != nullptr &&
         dozu_parallel_encoder_init(e->state.get(), size, codec_threads) == 0;
}

// Feeds the encoder one piece of input (the last, with last) and writes the stream it gives,
// each late byte in its place: the encoder's status, or -1 with the reason set.
int32_t encode_piece(const piece_encoder& e, const uint8_t* in, int32_t length, bool last,
                     uint8_t* room, const cli_job& job, job_output* output, cli_result* result) {
  int32_t status = DOZU_ENCODER_NEEDS_ROOM;
  while (status == DOZU_ENCODER_NEEDS_ROOM) {
    int32_t used = 0, made = 0;
    status = e.feed(e.state.get(), in, length, &used, last ? 1 : 0, room, pack_out_room, &made);
    in += used;
    length -= used;
    int64_t offset = 0;
    uint8_t value = 0;
    if (write_job_output(output, room, made) != 0 ||
        (e.late_byte(e.state.get(), &offset, &value) == 1 &&
         patch_job_output(output, DOZU_HEADER_SIZE + offset, &value, 1) != 0)) {
      result->reason = output_failure(job, glberr);
      return -1;
    }
  }
  return status;
}

// Encodes the source on codec_threads threads into the output after its first piece, already
// read, and stores the header; false with the reason set.
bool encode_source(job_source* source, uint8_t* in, int32_t got, int32_t codec_threads,
                   const cli_job& job, job_output* output, cli_result* result) {
  piece_encoder e;
  const bool started = start_encoder(codec_threads, &e);
  const std::unique_ptr<uint8_t[]> room(new uint8_t[pack_out_room]);
  const uint8_t no_header[DOZU_HEADER_SIZE] = {};
  if (!started || write_job_output(output, no_header, DOZU_HEADER_SIZE) != 0) {
    result->reason = !started ? no_memory : output_failure(job, glberr);
    return false;
  }
  for (;;) {
    // A source gives fewer bytes than asked only at its end.
    const bool last = got < pack_in_piece;
    const int32_t status = encode_piece(e, in, got, last, room.get(), job, output, result);
    if (status == DOZU_ENCODER_DONE) break;
    if (status < 0) {
      if (result->reason.empty())
        result->reason = source->taken > INT32_MAX ? too_large_input : too_large_container;
      return false;
    }
    got = read_job_source(source, in, pack_in_piece, &result->reason);
    if (got < 0) return false;
  }
  int64_t consumed = 0, produced = 0;
  e.progress(e.state.get(), &consumed, &produced);
  // A container whose length a signed 32-bit count cannot hold is refused, not written cut.
  if (produced > INT32_MAX - DOZU_HEADER_SIZE) {
    result->reason = too_large_container;
    return false;
  }
  uint8_t header[DOZU_HEADER_SIZE];
  const dozu_header made =
      dozu_header_make(static_cast<uint32_t>(consumed), static_cast<uint32_t>(produced));
  dozu_header_store(&made, header);
  if (patch_job_output(output, 0, header, DOZU_HEADER_SIZE) != 0) {
    result->reason = output_failure(job, glberr);
    return false;
  }
  result->unpacked = consumed;
  result->packed = produced + DOZU_HEADER_SIZE;
  return true;
}

// With an output begun: encodes into it, and publishes it if the source stayed as it was.
void pack_into_output(job_source* source, uint8_t* in, int32_t got, int32_t codec_threads,
                      const cli_job& job, const cli_options& options, cli_result* result) {
  job_output output;
  if (!start_output(job, options, &output, result)) {
    close_job_source(source, false, &result->reason);
    return;
  }
  const bool encoded = encode_source(source, in, got, codec_threads, job, &output, result);
  std::string changed;
  const bool same = close_job_source(source, encoded, &changed);
  if (encoded && !same) result->reason = changed;
  if (encoded && same) deliver(job, options, &output, result);
  drop_job_output(&output);
}

void pack(const cli_job& job, const cli_options& options, int32_t codec_threads,
          cli_result* result) {
  job_source source;
  if (!open_job_source(job, &source, &result->reason)) return;
  if (source.regular && source.before.st_size > INT32_MAX) {
    result->reason = too_large_input;
    close_job_source(&source, false, &result->reason);
    return;
  }
  // The first piece before any output, so that an empty input makes none.
  const std::unique_ptr<uint8_t[]> in(new uint8_t[pack_in_piece]);
  const int32_t got = read_job_source(&source, in.get(), pack_in_piece, &result->reason);
  if (got <= 0) {
    const bool same = close_job_source(&source, got == 0, &result->reason);
    if (got == 0 && same) {
      result->notice = empty_input_notice;
      result->left = true;
      result->ok = true;
    }
    return;
  }
  if (!begin_output()) {
    result->reason = "interrupted";
    close_job_source(&source, false, &result->reason);
    return;
  }
  pack_into_output(&source, in.get(), got, codec_threads, job, options, result);
  end_output();
}

void unpack(const cli_job& job, const cli_options& options, cli_result* result) {
  job_source source;
  if (!open_job_source(job, &source, &result->reason)) return;
  if (options.mode == cli_mode::test) {
    decode_source(&source, nullptr, true, result);
    result->ok = result->reason.empty();
    return;
  }
  if (!begin_output()) {
    result->reason = "interrupted";
    close_job_source(&source, false, &result->reason);
    return;
  }
  job_output output;
  if (start_output(job, options, &output, result)) {
    const container_layout layout = decode_source(&source, &output, false, result);
    if (output.error != 0) {
      result->reason = output_failure(job, output.error);
    } else if (result->reason.empty()) {
      // As lzunpack does, what decodes is unpacked; the rest is named.
      const std::string flaw = layout_flaw(layout);
      if (!flaw.empty()) result->notice = "warning: " + flaw;
      deliver(job, options, &output, result);
    }
  } else {
    close_job_source(&source, false, &result->reason);
  }
  drop_job_output(&output);
  end_output();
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
      break;
    case cli_mode::unpack:
    case cli_mode::test:
      unpack(job, options, result);
      break;
    case cli_mode::list:
      list(job, options, result);
      break;
  }
}
