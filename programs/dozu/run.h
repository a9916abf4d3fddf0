// Working through the jobs, side by side on the threads that -T allows, and reporting each in
// the command line's order.
#ifndef PROGRAMS_DOZU_RUN_H
#define PROGRAMS_DOZU_RUN_H

#include <vector>

#include "programs/dozu/options.h"
#include "programs/dozu/plan.h"

// The run's status: 0 when every job succeeded, 1 otherwise.
int run_jobs(const cli_options& options, const std::vector<cli_job>& jobs);

#endif
