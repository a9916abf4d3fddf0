// What the machine offers the process: its processors, and whether a stream is a terminal.
#ifndef PROGRAMS_DOZU_PROCESSORS_H
#define PROGRAMS_DOZU_PROCESSORS_H

#include <cstdint>

// The processors that the process may run on (its affinity where the system has one), at
// least 1.
int32_t processor_count();

bool isatty_stdin();
bool isatty_stderr();
bool isatty_stdout();

#endif
