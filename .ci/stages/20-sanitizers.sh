#!/usr/bin/env bash
# The whole test suite again, built with ASan and UBSan (errors fatal, vector annotations on).
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh
source .ci/sanitizer-env.sh

# ASan's realloc always moves the block, so reading 2 GiB from a pipe in 64 KiB steps copies
# terabytes; those cases run in the normal build only.
slow_under_asan='two_gib_limit\.(input_of_2_to_the_31_bytes_from_a_pipe|largest_(input|container)_packs|container_past_2_to_the_31|dozu_refuses_a_container_past_2_to_the_31)'

cmake -S . -B build-asan -DDOZU_TESTS=ON -DDOZU_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDOZU_BENCH=OFF
cmake --build build-asan -j2
ctest --test-dir build-asan -j2 --output-on-failure -E "${slow_under_asan}"
