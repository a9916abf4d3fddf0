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
# Left out as on s390x: what needs more address space than an emulated process has, the 2 GiB
# pipe, and the corpus cases, which the container comparison below covers.
build_and_test_tree "$folder" cmake/aarch64-linux-gnu.cmake \
  'allocation_fails|two_gib_limit\.(input_of_2_to_the_31_bytes_from_a_pipe|largest_input_packs)|encoder_corpus|round_trip_the_corpus'
# A path the processor lacks is skipped, not failed: the NEON cases must have run.
neon_case=paths/search_path_test.empty_input_writes_nothing/neon
qemu-aarch64 -L "$sysroot" "$folder/tree/tests/search_path_tests" --gtest_filter="$neon_case" |
  grep -q '^\[  PASSED  \] 1 test' || fail "aarch64: the NEON search is not available in this build"
check_programs_against_native aarch64 "$folder" qemu-aarch64 -L "$sysroot"
