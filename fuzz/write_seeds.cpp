// Writes files from the fixtures table, so that the fuzz seeds and the memcheck stage start from
// the same examples as the tests:
//   write_seeds SEEDS_DIR             replaces SEEDS_DIR/<target>/seed-*; saved crashes stay
//   write_seeds --containers DIR      DIR/<name>.dz for each container fixture, and DIR/statuses
//                                     with a line "<name>.dz <allowed statuses>" for each
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/fixtures.h"

namespace {

namespace fs = std::filesystem;

std::string file_name(const std::string& fixture) {
  std::string out;
  for (const char c : fixture) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (!out.empty() && out.back() != '-') {
      out += '-';
    }
  }
  return out;
}

bool write_file(const fs::path& path, const bytes& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  return static_cast<bool>(f);
}

void clear_seeds(const fs::path& folder) {
  fs::create_directories(folder);
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().rfind("seed-", 0) == 0) fs::remove(entry.path());
}

// The decompress target reads two bytes of capacity, least significant first, then the stream.
bytes decompress_seed(const decoder_fixture& f) {
  const int32_t cap = f.cap < 0xFFFF ? f.cap : 0xFFFF;
  return concat({{static_cast<uint8_t>(cap), static_cast<uint8_t>(cap >> 8)}, f.stream});
}

bool write_seeds(const fs::path& root) {
  bool ok = true;
  for (const char* target : {"decompress", "roundtrip", "encoder_oracle"})
    clear_seeds(root / target);
  for (const decoder_fixture& f : decoder_fixtures())
    ok &= write_file(root / "decompress" / ("seed-" + file_name(f.name)), decompress_seed(f));
  // Inputs to compress: the encoder fixtures', and every output a decoder fixture gives whole.
  std::vector<bytes> inputs;
  const auto is_new = [&inputs](const bytes& input) {
    if (std::find(inputs.begin(), inputs.end(), input) != inputs.end()) return false;
    inputs.push_back(input);
    return true;
  };
  for (const encoder_fixture& f : encoder_fixtures()) {
    if (!is_new(f.input)) continue;
    for (const char* target : {"roundtrip", "encoder_oracle"})
      ok &= write_file(root / target / ("seed-" + file_name(f.name)), f.input);
  }
  for (const decoder_fixture& f : decoder_fixtures()) {
    if (f.result <= 0 || f.result != static_cast<int32_t>(f.output.size())) continue;
    if (!is_new(f.output)) continue;
    for (const char* target : {"roundtrip", "encoder_oracle"})
      ok &= write_file(root / target / ("seed-decoded-" + file_name(f.name)), f.output);
  }
  return ok;
}

bool write_containers(const fs::path& folder) {
  fs::create_directories(folder);
  std::ofstream statuses(folder / "statuses", std::ios::trunc);
  bool ok = true;
  for (const container_fixture& f : container_fixtures()) {
    const std::string name = file_name(f.name) + ".dz";
    ok &= write_file(folder / name, f.container);
    statuses << name << ' ' << f.status << (f.output_block_may_fail ? " 2" : "") << '\n';
  }
  return ok && static_cast<bool>(statuses);
}

}  // namespace

int main(int argc, char** argv) {
  bool ok = false;
  if (argc == 2) {
    ok = write_seeds(argv[1]);
  } else if (argc == 3 && std::string(argv[1]) == "--containers") {
    ok = write_containers(argv[2]);
  } else {
    std::fprintf(stderr, "Syntax: %s SEEDS_DIR | --containers DIR\n", argv[0]);
    return 2;
  }
  if (!ok) std::fprintf(stderr, "%s: a file could not be written\n", argv[0]);
  return ok ? 0 : 1;
}
