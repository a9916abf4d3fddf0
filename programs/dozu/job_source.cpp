#include "programs/dozu/job_source.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "programs/dozu/console.h"
#include "programs/dozu/interrupt.h"

const char changed_while_read[] = "changed while being read";

namespace {

// How long a wait for a pipe's next bytes lasts before a signal is looked for again.
constexpr int signal_look_ms = 100;

thread_local int64_t read_on_this_thread = 0;

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Waits for a source that is not a regular file to have bytes or its end, so that a signal
// ends a run that waits on a quiet pipe. false with *reason set.
bool wait_for_bytes(const job_source& source, std::string* reason) {
  if (source.regular) return true;
  struct pollfd ready = {source.descriptor, POLLIN, 0};
  for (;;) {
    if (interrupted()) {
      *reason = "interrupted";
      return false;
    }
    const int got = poll(&ready, 1, signal_look_ms);
    if (got > 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) return true;
  }
}

}  // namespace

bool open_job_source(const cli_job& job, job_source* source, std::string* reason) {
  if (job.source == "-") {
    source->descriptor = 0;
  } else {
    source->descriptor = open(job.source.c_str(), O_RDONLY | O_CLOEXEC);
    if (source->descriptor < 0) {
      *reason = std::strerror(errno);
      return false;
    }
    source->owned = true;
  }
  if (fstat(source->descriptor, &source->before) != 0) {
    *reason = std::strerror(errno);
    if (source->owned) close(source->descriptor);
    source->descriptor = -1;
    return false;
  }
  source->regular = S_ISREG(source->before.st_mode);
  return true;
}

int32_t read_job_source(job_source* source, uint8_t* into, int32_t room, std::string* reason) {
  // Checked between pieces too, for a regular file, which never waits.
  if (interrupted()) {
    *reason = "interrupted";
    return -1;
  }
  int32_t filled = 0;
  while (filled < room) {
    if (!wait_for_bytes(*source, reason)) return -1;
    const ssize_t got = read(source->descriptor, into + filled, static_cast<size_t>(room - filled));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *reason = std::strerror(errno);
      return -1;
    }
    if (got == 0) break;
    filled += static_cast<int32_t>(got);
    source->taken += got;
    read_on_this_thread += got;
    progress_add_done(got);
    // Bytes past the length it had are no part of what was asked for.
    if (source->regular && source->taken > source->before.st_size) {
      *reason = changed_while_read;
      return -1;
    }
  }
  return filled;
}

bool close_job_source(job_source* source, bool read_whole, std::string* reason) {
  struct stat after = {};
  const bool looked = fstat(source->descriptor, &after) == 0;
  if (source->owned) close(source->descriptor);
  source->descriptor = -1;
  if (!source->regular || !read_whole) return true;
  if (!looked || source->taken != source->before.st_size ||
      after.st_size != source->before.st_size ||
      !same_time(after.st_mtim, source->before.st_mtim)) {
    *reason = changed_while_read;
    return false;
  }
  return true;
}

int64_t bytes_read_on_this_thread() {
  return read_on_this_thread;
}
