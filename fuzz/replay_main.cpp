// Runs a fuzz target's entry point once on every file given, or found below a folder given, so
// that the seed corpus and saved crashes replay as ordinary tests and under valgrind.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::filesystem::path> inputs_below(const std::filesystem::path& root,
                                                std::error_code& error) {
  std::vector<std::filesystem::path> found;
  if (!std::filesystem::is_directory(root, error)) {
    if (std::filesystem::is_regular_file(root, error)) found.push_back(root);
    return found;
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root, error)) {
    if (entry.is_regular_file()) found.push_back(entry.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

bool replay(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  const std::vector<uint8_t> data((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
  // An empty vector's data() may be null; the entry point gets a valid pointer either way.
  const uint8_t none = 0;
  LLVMFuzzerTestOneInput(data.empty() ? &none : data.data(), data.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE_OR_FOLDER...\n", argv[0]);
    return 2;
  }
  int replayed = 0;
  for (int i = 1; i < argc; ++i) {
    std::error_code error;
    const std::vector<std::filesystem::path> paths = inputs_below(argv[i], error);
    // A missing or empty seed folder would otherwise pass without testing anything.
    if (error || paths.empty()) {
      std::fprintf(stderr, "%s: no inputs at %s\n", argv[0], argv[i]);
      return 1;
    }
    for (const auto& path : paths) {
      if (!replay(path)) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], path.c_str());
        return 1;
      }
      ++replayed;
    }
  }
  std::printf("%s: %d inputs replayed\n", argv[0], replayed);
  return 0;
}
