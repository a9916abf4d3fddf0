// -l: a file's length and its containers' unpacked size, from their headers; with -v each is
// decoded too, and the file called whole only where it is exactly its containers.
#ifndef PROGRAMS_DOZU_LISTING_H
#define PROGRAMS_DOZU_LISTING_H

#include "programs/dozu/options.h"
#include "programs/dozu/plan.h"
#include "programs/dozu/work.h"

void list(const cli_job& job, const cli_options& options, cli_result* result);

#endif
