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
# Under qemu the emulator itself needs the address space that the allocation-failure cases (and
# the refused largest unpacked_size) take away, and pushing 2 GiB through an emulated pipe takes
# minutes; both run natively and in m32.
# The corpus cases are left to the comparison below, which checks every corpus container
# against the x86-64 build's (whose agreement with the oracle the native suite proves).
build_and_test_tree "$folder" cmake/s390x-linux-gnu.cmake \
  'allocation_fails|two_gib_limit\.(input_of_2_to_the_31_bytes_from_a_pipe|largest_input_packs|largest_unpacked_size_without_the_room)|encoder_corpus|round_trip_the_corpus'
native="$(native_build)"

run_s390x() {
  qemu-s390x -L "$sysroot" "$folder/tree/$1" "${@:2}"
}

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
make_line_end_input "$work/line-ends"
mapfile -t inputs < <(echo "$work/line-ends"; corpus_files)
for input in "${inputs[@]}"; do
  name="$(basename "$input")"
  "$native/lzpack" "$input" "$work/x86-64.dozu"
  run_s390x lzpack "$input" "$work/s390x.dozu" || fail "s390x: lzpack $name"
  cmp -s "$work/x86-64.dozu" "$work/s390x.dozu" || fail "s390x: lzpack $name differs from x86-64"
  run_s390x lzunpack "$work/x86-64.dozu" "$work/s390x.out" || fail "s390x: lzunpack $name"
  cmp -s "$input" "$work/s390x.out" || fail "s390x: lzunpack $name does not give the input back"
done
echo "s390x: ${#inputs[@]} inputs packed to the x86-64 containers and unpacked again under qemu"
