/*
 * Each source is a closure that yields the next size; changing state sits behind a shared pointer,
 * so copies of a source continue one sequence.
 */
#include "tests/support/piece_sizes.h"

#include <memory>
#include <random>

size_source fixed_sizes(int32_t size) {
  return [size] { return size; };
}

size_source random_sizes(uint32_t seed, int32_t most) {
  auto rng = std::make_shared<std::mt19937>(seed);
  return [rng, most] {
    // One draw in four spans 0 to most, the others 0 to 7; r / 4 leaves out the bits that chose.
    const uint32_t r = (*rng)();
    return static_cast<int32_t>(r % 4 == 0 ? r / 4 % (static_cast<uint32_t>(most) + 1) : r / 4 % 8);
  };
}

size_source sizes_between(uint32_t seed, int32_t least, int32_t most) {
  auto rng = std::make_shared<std::mt19937>(seed);
  return [rng, least, most] {
    return least + static_cast<int32_t>((*rng)() % static_cast<uint32_t>(most - least + 1));
  };
}

size_source split_at(int32_t first) {
  auto calls = std::make_shared<int32_t>(0);
  return [calls, first] { return (*calls)++ == 0 ? first : at_once; };
}
