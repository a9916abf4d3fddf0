#!/usr/bin/env bash
# 32-bit: the whole tree built with g++ -m32 (size_t and long of 32 bits) and every test run.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh
source .ci/portability.sh

# g++-N-multilib for the host's g++ N rather than g++-multilib, which conflicts with the s390x
# cross compiler; the toolchain file stands in for the one header link that the latter adds.
multilib="g++-$(g++ -dumpversion | cut -d. -f1)-multilib"
if ! ensure_packages "$multilib" googletest; then
  skip "32-bit: $multilib and googletest cannot be installed here"
fi

build_and_test_tree build-m32 cmake/linux-x86-m32.cmake
