/*
 * Holds the error code that failure messages turn into text, initially zero.
 */
#include "common/glberr.h"

thread_local constinit int32_t glberr = 0;
