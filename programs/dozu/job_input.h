// Reading one job's whole input, with the reason that the step which failed gives.
#ifndef PROGRAMS_DOZU_JOB_INPUT_H
#define PROGRAMS_DOZU_JOB_INPUT_H

#include <cstdint>
#include <string>

#include "programs/dozu/plan.h"

// The whole input in a block for std::free, or null with *reason set.
uint8_t* read_job_input(const cli_job& job, int32_t* length, std::string* reason);

#endif
