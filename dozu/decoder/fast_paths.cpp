#include "dozu/decoder/fast_paths.h"

#include <iterator>

namespace dozu {

// Each path's file defines its loop().
namespace avx512 {
fast_loop loop();  // x86
}
namespace avx2 {
fast_loop loop();  // x86
}
namespace ssse3 {
fast_loop loop();  // x86
}
namespace neon {
fast_loop loop();  // little-endian AArch64, where it is always present
}
namespace portable {
fast_loop loop();  // any host, either byte order, 32 or 64 bits
}

namespace {

constexpr decoder_path paths[] = {
    {"avx512vbmi", avx512::loop},  // seven groups of literals a permute, near matches as avx2
    {"avx2", avx2::loop},          // four groups of literals and 32 bytes of a near match a store
    {"ssse3", ssse3::loop},        // two groups and 16 bytes a store
    {"neon", neon::loop},          // two groups and 16 bytes a store
    {"portable", portable::loop}   // one group, and a near match's pattern built byte by byte
};

}  // namespace

std::span<const decoder_path> decoder_paths() {
  return paths;
}

bool decoder_path_available(const decoder_path& path) {
  return path.loop() != nullptr;
}

const decoder_path& best_decoder_path() {
  for (const decoder_path& path : paths)
    if (decoder_path_available(path)) return path;
  return paths[std::size(paths) - 1];
}

}  // namespace dozu
