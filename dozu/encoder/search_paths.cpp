#include "dozu/encoder/search_paths.h"

namespace dozu {

// Each path's file defines its searches().
namespace avx512 {
const search_table* searches();  // x86 with AVX-512F and AVX-512BW
}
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
    {"avx512", avx512::searches},     // one block of 64 start positions a vector
    {"avx2", avx2::searches},         // 32 a vector
    {"neon", neon::searches},         // 16 a vector
    {"sse2", sse2::searches},         // 16 a vector
    {"portable", portable::searches}  // 8 in a 64-bit word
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
