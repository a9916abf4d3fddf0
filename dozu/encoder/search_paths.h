// The search paths: each path's block searches stand in a file of their own, built for its
// instruction set, and this table is the one list of them.
#ifndef DOZU_ENCODER_SEARCH_PATHS_H
#define DOZU_ENCODER_SEARCH_PATHS_H

#include <span>

#include "dozu/encoder/search.h"

namespace dozu {

struct search_path {
  const char* name;
  // The path's searches, or null where this build or this processor lacks the path.
  const search_table* (*searches)();
};

// Every path, fastest first. Every path gives the same tokens.
std::span<const search_path> search_paths();

bool search_path_available(const search_path& path);

// The fastest path that this build and this processor have, as the public calls use.
const search_path& best_search_path();

}  // namespace dozu

#endif
