// The decoder paths that a test runs a decoder on.
#ifndef TESTS_SUPPORT_DECODER_PATHS_H
#define TESTS_SUPPORT_DECODER_PATHS_H

#include <vector>

#include "dozu/decoder/fast_paths.h"

// The paths that this build and processor have, fastest first.
std::vector<const dozu::decoder_path*> available_paths();

#endif
