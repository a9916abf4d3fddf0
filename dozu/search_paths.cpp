#include "dozu/search_paths.h"

namespace dozu {

// Each path's file defines its searches().
namespace avx2 {
const search_table* searches();  // x86
}
namespace neon {
const search_table* searches();  // little-endian AArch64, where it is always present
}
namespace sse2 {
const search_table* searches();  // x86
}
namespace portable {
const search_table* searches();  // any host, either byte order, 32 or 64 bits
}

namespace {

constexpr search_path paths[] = {
    {"avx2", avx2::searches},
    {"neon", neon::searches},
    {"sse2", sse2::searches},
    {"portable", portable::searches},
};

}  // namespace

std::span<const search_path> search_paths() {
  return paths;
}

bool search_path_available(const search_path& path) {
  return path.searches() != nullptr;
}

const search_path& best_search_path() {
  for (const search_path& path : paths)
    if (search_path_available(path)) return path;
  return paths[std::size(paths) - 1];
}

}  // namespace dozu
