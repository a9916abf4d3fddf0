/*
 * Defines the failure code, of which each thread's copy starts at 0.
 */
#include "programs/files/glberr.h"

thread_local constinit int32_t glberr = 0;
