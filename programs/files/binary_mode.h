// Puts the standard input and output into binary mode where the platform has a text mode.
#ifndef PROGRAMS_FILES_BINARY_MODE_H
#define PROGRAMS_FILES_BINARY_MODE_H

void set_standard_streams_binary();

#endif
