// Decoding a file's containers as its bytes are read, for -d, -t and -l -v: one container after
// another, each held to its header's unpacked_size, in the memory of a few pieces.
#ifndef PROGRAMS_DOZU_DECODING_H
#define PROGRAMS_DOZU_DECODING_H

#include "programs/dozu/containers.h"
#include "programs/dozu/job_output.h"
#include "programs/dozu/job_source.h"
#include "programs/dozu/work.h"

// Reads the source to its end and lays out its containers (as lay_out_containers does) without
// decoding them: the layout, or the reason in *reason when a read fails.
container_layout lay_out_source(job_source* source, std::string* reason);

// Reads the source and decodes every container in turn into output (none: the bytes are
// checked, not kept). result->reason is set where it fails, and result->packed and ->unpacked
// are the file's length and the headers' sum. With exact, a file that is anything but its
// containers fails too. The source is closed, and held to what it was as it was opened.
container_layout decode_source(job_source* source, job_output* output, bool exact,
                               cli_result* result);

#endif
