// The files of a run, each with its output, found before any work starts: folders walked,
// output names formed, and existing outputs refused or, on a terminal, asked about.
#ifndef PROGRAMS_DOZU_PLAN_H
#define PROGRAMS_DOZU_PLAN_H

#include <cstdint>
#include <string>
#include <vector>

#include "programs/dozu/options.h"

struct cli_job {
  std::string source;  // a path, or "-" for the standard input
  std::string name;    // as messages and summaries show it
  std::string output;  // a path; empty: the standard output (or none, for -t and -l)
  bool overwrite = false;
  int64_t size = 0;          // the source's length where it is known in advance, else 0
  std::string refusal;       // not empty: the file is not done, and fails with this reason
  std::string notice;        // not empty: the file is left as it is, which is said, and no failure
  bool keep_source = false;  // --rm leaves it, which is said: its output is no file
  bool output_is_device = false;  // the output is a device or FIFO there, written into
};

// The jobs for the command line, in its order (a folder's files sorted by name). 0, or the status
// to end with when the command line as a whole cannot be done, after its message.
int plan_jobs(const cli_options& options, std::vector<cli_job>* jobs);

#endif
