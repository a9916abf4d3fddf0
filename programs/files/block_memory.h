// The large blocks of the commands: a whole input, a whole output.
#ifndef PROGRAMS_FILES_BLOCK_MEMORY_H
#define PROGRAMS_FILES_BLOCK_MEMORY_H

#include <cstdint>

// A block of at least size bytes (one, for 0), to be released with std::free; null with errno
// set when it cannot be had. Not filled.
uint8_t* allocate_block(uint64_t size);

#endif
