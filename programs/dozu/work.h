// One file's work: packing, unpacking, testing or listing it as it is read, and writing its
// output.
#ifndef PROGRAMS_DOZU_WORK_H
#define PROGRAMS_DOZU_WORK_H

#include <cstdint>
#include <string>

#include "programs/dozu/job_output.h"
#include "programs/dozu/options.h"
#include "programs/dozu/plan.h"

struct cli_result {
  bool ok = false;
  std::string reason;         // why it failed
  int64_t unpacked = 0;       // the plain bytes
  int64_t packed = 0;         // the container's bytes, header included
  bool whole = false;         // for -l -v: whether the file is its containers, decoding whole
  bool has_row = false;       // for -l: the file has a row, also where it failed
  std::string notice;         // said of a file that succeeded or was left as it is
  bool left = false;          // left as it is, for the notice's reason: no failure, no total
  bool holds_output = false;  // held is an output for the standard output, written in order
  job_output held;
};

// Why an empty input is left as it is: a container holds one byte or more.
extern const char empty_input_notice[];

// Does the job on the calling thread, streaming its source; a pack given codec_threads above 1
// packs it on that many threads, in bounded memory too.
void do_job(const cli_job& job, const cli_options& options, int32_t codec_threads,
            cli_result* result);

#endif
