// Writes files from the fixtures table, so that the fuzz seeds and the memcheck stage start from
// the same examples as the tests:
//   write_seeds SEEDS_DIR             replaces SEEDS_DIR/<target>/seed-*; saved crashes stay
//   write_seeds --check SEEDS_DIR     fails unless the seed-* files there are exactly those
//   write_seeds --containers DIR      DIR/<name>.dz for each container fixture, and DIR/statuses
//                                     with a line "<name>.dz <allowed statuses>" for each
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"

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

struct seed {
  fs::path file;  // below the seeds folder
  bytes data;
};

std::vector<seed> seeds_of_the_fixtures() {
  std::vector<seed> seeds;
  for (const decoder_fixture& f : decoder_fixtures())
    seeds.push_back({fs::path("decompress") / ("seed-" + file_name(f.name)), decompress_seed(f)});
  // Inputs to compress: the encoder fixtures', and every output a decoder fixture gives whole.
  std::vector<bytes> inputs;
  const auto add_input = [&](const std::string& name, const bytes& input) {
    if (std::find(inputs.begin(), inputs.end(), input) != inputs.end()) return;
    inputs.push_back(input);
    for (const char* target : {"roundtrip", "encoder_oracle"})
      seeds.push_back({fs::path(target) / ("seed-" + file_name(name)), input});
  };
  for (const encoder_fixture& f : encoder_fixtures()) add_input(f.name, f.input);
  for (const decoder_fixture& f : decoder_fixtures())
    if (f.result > 0 && f.result == static_cast<int32_t>(f.output.size()))
      add_input("decoded " + f.name, f.output);
  return seeds;
}

constexpr const char* targets[] = {"decompress", "roundtrip", "encoder_oracle"};

bool write_seeds(const fs::path& root) {
  for (const char* target : targets) clear_seeds(root / target);
  bool ok = true;
  for (const seed& s : seeds_of_the_fixtures()) ok &= write_file(root / s.file, s.data);
  return ok;
}

bytes read_file(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool check_seeds(const fs::path& root) {
  bool ok = true;
  std::vector<fs::path> expected;
  for (const seed& s : seeds_of_the_fixtures()) {
    expected.push_back(root / s.file);
    if (!fs::exists(root / s.file) || read_file(root / s.file) != s.data) {
      std::fprintf(stderr, "%s is missing or differs from the fixtures\n", s.file.c_str());
      ok = false;
    }
  }
  for (const char* target : targets) {
    for (const auto& entry : fs::directory_iterator(root / target)) {
      const bool is_seed = entry.path().filename().string().rfind("seed-", 0) == 0;
      if (is_seed && std::find(expected.begin(), expected.end(), entry.path()) == expected.end()) {
        std::fprintf(stderr, "%s belongs to no fixture\n", entry.path().c_str());
        ok = false;
      }
    }
  }
  if (!ok) std::fprintf(stderr, "rewrite them: write_seeds %s\n", root.c_str());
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
  } else if (argc == 3 && std::string(argv[1]) == "--check") {
    return check_seeds(argv[2]) ? 0 : 1;
  } else if (argc == 3 && std::string(argv[1]) == "--containers") {
    ok = write_containers(argv[2]);
  } else {
    std::fprintf(stderr, "Syntax: %s SEEDS_DIR | --check SEEDS_DIR | --containers DIR\n", argv[0]);
    return 2;
  }
  if (!ok) std::fprintf(stderr, "%s: a file could not be written\n", argv[0]);
  return ok ? 0 : 1;
}
