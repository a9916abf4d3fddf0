/*
 * Defines the one shared failure code, zero until a failure stores errno.
 */
#include "common/glberr.h"

int32_t glberr = 0;
