#!/usr/bin/env bash
# AArch64: the whole tree cross-built for 64-bit ARM, every test run under qemu-aarch64 (the
# search paths, NEON among them, each forced against the literal oracle), and both programs
# there giving the same containers as the x86-64 build for the shared corpus.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh
source .ci/portability.sh

sysroot=/usr/aarch64-linux-gnu
if ! ensure_packages g++-aarch64-linux-gnu libc6-dev-arm64-cross qemu-user googletest ||
  ! command -v qemu-aarch64 >/dev/null; then
  skip "aarch64: g++-aarch64-linux-gnu, qemu-user and googletest cannot be installed here"
fi

folder=build-aarch64
build_and_test_tree "$folder" cmake/aarch64-linux-gnu.cmake "$emulated_exclusions" \
  "${emulated_options[@]}"
# A path the processor lacks is skipped, not failed: the NEON cases must have run.
neon_case=paths/search_path_test.empty_input_writes_nothing/neon
neon_run="$(qemu-aarch64 -L "$sysroot" "$folder/tree/tests/search_path_tests" \
  --gtest_filter="$neon_case")"
grep -q '^\[  PASSED  \] 1 test' <<<"$neon_run" ||
  fail "aarch64: the NEON search is not available in this build"
check_programs_against_native aarch64 "$folder/tree" qemu-aarch64 -L "$sysroot"
