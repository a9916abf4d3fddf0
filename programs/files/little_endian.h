// Stores an integer as bytes, least significant first, whatever the host's byte order.
#ifndef PROGRAMS_FILES_LITTLE_ENDIAN_H
#define PROGRAMS_FILES_LITTLE_ENDIAN_H

#include <cstdint>

// Bytes past the fourth receive 0; a count of 0 stores nothing.
void write_little_endian(uint32_t value, uint8_t* destination, int32_t count);

#endif
