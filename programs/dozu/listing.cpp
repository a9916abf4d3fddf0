/*
 * Lists one job by one of three routes, all of which fill the same result. Without -v, a named
 * regular file has its headers read by seeking, and any other source goes through an opened job
 * source. With -v the source is always opened and decoded. The reason carries failure through
 * every route: while it is empty nothing has gone wrong, and ok is derived from it at the end.
 */
#include "programs/dozu/listing.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dozu/dozu.h"
#include "programs/dozu/containers.h"
#include "programs/dozu/decoding.h"
#include "programs/dozu/job_source.h"

namespace {

// The headers alone, read where each one stands; false with the reason set where the file
// cannot be read so, as a FIFO cannot.
bool lay_out_by_seeking(const cli_job& job, container_layout* layout, std::string* reason) {
  std::FILE* file = std::fopen(job.source.c_str(), "rb");
  if (file == nullptr) {
    *reason = std::strerror(errno);
    // True with the reason set ends the listing; false would make the caller open the same path
    // again.
    return true;
  }
  struct stat st;
  const bool seekable = fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode);
  if (seekable) {
    bool failed = false;
    *layout = lay_out_containers(st.st_size, [&](int64_t offset, uint8_t* header) {
      if (fseeko(file, offset, SEEK_SET) == 0 &&
          std::fread(header, 1, DOZU_HEADER_SIZE, file) == DOZU_HEADER_SIZE)
        return true;
      // A header cut short by the file's end is no stream error, so failed stays false and
      // layout_flaw judges what was found.
      failed = std::ferror(file) != 0;
      if (failed) *reason = std::strerror(errno);
      return false;
    });
    if (failed) layout->spans.clear();
  }
  std::fclose(file);
  return seekable;
}

void fill_result(const container_layout& layout, cli_result* result) {
  result->packed = layout.file_length;
  result->unpacked = layout.unpacked;
  result->has_row = !layout.spans.empty() && layout.first_is_marked;
}

}  // namespace

void list(const cli_job& job, const cli_options& options, cli_result* result) {
  const bool check = options.verbosity >= verbosity_verbose;
  container_layout layout;
  if (!check && job.source != "-" && lay_out_by_seeking(job, &layout, &result->reason)) {
    if (!result->reason.empty()) return;
    // Filled before the flaw is looked for, so a flawed file still has its sizes in the result.
    fill_result(layout, result);
    result->reason = layout_flaw(layout);
    result->ok = result->reason.empty();
    return;
  }
  job_source source;
  if (!open_job_source(job, &source, &result->reason)) return;
  if (check) {
    layout = decode_source(&source, nullptr, true, result);
    result->whole = result->reason.empty();
  } else {
    layout = lay_out_source(&source, &result->reason);
    if (result->reason.empty()) result->reason = layout_flaw(layout);
  }
  fill_result(layout, result);
  result->ok = result->reason.empty();
}
