// Decoding a file's containers in memory, for -d, -t and -l -v.
#ifndef PROGRAMS_DOZU_DECODING_H
#define PROGRAMS_DOZU_DECODING_H

#include <cstdint>

#include "programs/dozu/containers.h"
#include "programs/dozu/work.h"

// The unpacked bytes of every container in `in`, one after another, in a block for std::free,
// or null with result->reason set; result->packed and ->unpacked are the file's length and the
// headers' sum either way. With exact, a file that is anything but its containers fails too.
uint8_t* decode_layout(const uint8_t* in, const container_layout& layout, bool exact,
                       cli_result* result);

#endif
