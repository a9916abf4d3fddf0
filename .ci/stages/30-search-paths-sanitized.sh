#!/usr/bin/env bash
# Every search path against the oracle again, built with AddressSanitizer and UBSan, so that a
# read outside the input or past a buffer fails the run even where no guard page catches it.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build-search-asan -DCMAKE_BUILD_TYPE=Debug -DDOZU_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-O1 -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build-search-asan -j2 --target search_path_tests >/dev/null
./build-search-asan/tests/search_path_tests --gtest_brief=1
