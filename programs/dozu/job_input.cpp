#include "programs/dozu/job_input.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "programs/files/command.h"
#include "programs/files/glberr.h"

namespace {

// The reader gives no code of its own for a file that is empty or delivers fewer bytes than
// its length; what the file is now tells them apart.
std::string reason_without_code(const cli_job& job) {
  struct stat st;
  if (job.source != "-" && stat(job.source.c_str(), &st) == 0 && st.st_size == 0)
    return "empty: nothing in it";
  return "changed while read: it gave fewer bytes than its length";
}

}  // namespace

uint8_t* read_job_input(const cli_job& job, int32_t* length, std::string* reason) {
  // Neither may hold a code from an earlier call: the reader stores errno where it has none.
  glberr = 0;
  errno = 0;
  uint8_t* in = read_input(job.source.c_str(), length);
  if (in != nullptr) return in;
  if (glberr == EFBIG) {
    *reason = "2 GiB or more: too large for a container";
  } else {
    *reason = glberr != 0 ? std::strerror(glberr) : reason_without_code(job);
  }
  return nullptr;
}
