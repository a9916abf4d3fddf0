// The process-wide code of the last runtime failure, for the commands' messages.
#ifndef COMMON_GLBERR_H
#define COMMON_GLBERR_H

#include <cstdint>

extern int32_t glberr;

#endif
