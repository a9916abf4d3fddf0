// The block that a packed container is made in: room for the header and the encoder's largest
// stream, and the header filled once the stream is there.
#ifndef PROGRAMS_FILES_CONTAINER_BLOCK_H
#define PROGRAMS_FILES_CONTAINER_BLOCK_H

#include <cstdint>

// Twice the input plus the header, never less than the header plus the largest stream.
uint64_t container_capacity(int32_t n);

// Stores the header of a container of packed_size stream bytes for unpacked_size input bytes
// into the first 16 bytes of out.
void fill_header(uint8_t* out, int32_t unpacked_size, int32_t packed_size);

#endif
