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
# Under qemu the emulator itself needs the address space that the allocation-failure cases take
# away, and pushing 2 GiB through an emulated pipe takes minutes; both run natively and in m32.
# The corpus cases are left to the comparison below, which checks every corpus container
# against the x86-64 build's (whose agreement with the oracle the native suite proves).
build_and_test_tree "$folder" cmake/s390x-linux-gnu.cmake \
  'allocation_fails|two_gib_limit\.(input_of_2_to_the_31_bytes_from_a_pipe|largest_input_packs)|encoder_corpus|round_trip_the_corpus'
check_programs_against_native s390x "$folder" qemu-s390x -L "$sysroot"
