// Reading one job's source in pieces, with the reason that the failing step gives, the bytes
// read shown on the progress line as they come, and a regular file held to what it was when
// its reading began.
#ifndef PROGRAMS_DOZU_JOB_SOURCE_H
#define PROGRAMS_DOZU_JOB_SOURCE_H

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "programs/dozu/plan.h"

struct job_source {
  int descriptor = -1;
  bool owned = false;    // opened here, so closed here; the standard input is not
  bool regular = false;  // a regular file, whose length and time must not change
  struct stat before = {};
  int64_t taken = 0;  // the bytes read so far
};

extern const char changed_while_read[];

// Opens the job's source: true, or false with *reason set.
bool open_job_source(const cli_job& job, job_source* source, std::string* reason);

// Reads up to room bytes into `into`, fewer only where the source ends: the count, or -1 with
// *reason set (a read error, a regular file grown past its length, a signal come meanwhile).
int32_t read_job_source(job_source* source, uint8_t* into, int32_t room, std::string* reason);

// Closes the source; false with *reason set where a regular file read to its end is not as it
// was when it was opened (its length or its modification time), or was not read to its end.
bool close_job_source(job_source* source, bool read_whole, std::string* reason);

// The bytes that the sources read on this thread have given, all shown on the progress line.
int64_t bytes_read_on_this_thread();

#endif
