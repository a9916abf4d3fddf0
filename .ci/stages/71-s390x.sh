#!/usr/bin/env bash
# Big-endian: the whole tree cross-built for s390x, every test run under qemu-s390x, and both
# programs there giving the same containers as the x86-64 build for the shared corpus.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh
source .ci/portability.sh

sysroot=/usr/s390x-linux-gnu
if ! ensure_packages g++-s390x-linux-gnu qemu-user googletest || ! command -v qemu-s390x >/dev/null; then
  skip "s390x: g++-s390x-linux-gnu, qemu-user and googletest cannot be installed here"
fi

folder=build-s390x
build_and_test_tree "$folder" cmake/s390x-linux-gnu.cmake "$emulated_exclusions" \
  "${emulated_options[@]}"
check_programs_against_native s390x "$folder/tree" qemu-s390x -L "$sysroot"
