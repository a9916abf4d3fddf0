// The code of the last runtime failure, for the commands' messages. One per thread, so that a
// program that reads and writes files on several threads reports each failure with its own code.
#ifndef PROGRAMS_FILES_GLBERR_H
#define PROGRAMS_FILES_GLBERR_H

#include <cstdint>

// constinit: with no dynamic initialisation to run first, every access is a plain one to the
// thread's own storage, without the call through a wrapper that extern thread_local needs.
extern thread_local constinit int32_t glberr;

#endif
