#!/usr/bin/env bash
# The parallel encoder's tests under ThreadSanitizer: a race between the threads that parse,
# settle and lay out the pieces fails the stage, as does any of its internal assertions.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh

ensure_packages cmake g++ libgtest-dev || skip "threads: cmake, g++ and libgtest-dev cannot be installed here"

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
cmake -S . -B build-tsan -DDOZU_TESTS=ON -DDOZU_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -DDOZU_CHECKED" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread"
# The parallel tests alone: the search-path cases that run the pieces too weigh every input
# with the literal oracle, which is slow under the sanitizer, and add no threads of their own.
cmake --build build-tsan -j2 --target parallel_tests
build-tsan/tests/parallel_tests
