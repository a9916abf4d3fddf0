/*
 * Filters the decoder paths down to the available ones, in their given order.
 */
#include "tests/support/decoder_paths.h"

std::vector<const dozu::decoder_path*> available_paths() {
  std::vector<const dozu::decoder_path*> paths;
  for (const dozu::decoder_path& path : dozu::decoder_paths())
    if (dozu::decoder_path_available(path)) paths.push_back(&path);
  return paths;
}
