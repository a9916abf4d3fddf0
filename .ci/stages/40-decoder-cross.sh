#!/usr/bin/env bash
# The decoder on a big-endian host (s390x) and a 32-bit one (i686), each under user-mode
# emulation: cross-built with the oracle and the fixture streams, and checked against both.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh

ensure_packages g++-s390x-linux-gnu g++-i686-linux-gnu qemu-user

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
sources=(tests/decoder_cross_check.cpp dozu/decoder.cpp tests/oracle_decoder.cpp
  tests/stream_writer.cpp tests/bytes.cpp tests/fixtures.cpp tests/generators.cpp)
for target in s390x:qemu-s390x i686:qemu-i386; do
  arch=${target%%:*}
  emulator=${target#*:}
  "$arch-linux-gnu-g++" -std=c++20 -O2 -Wall -Wextra -Wpedantic -Werror -static -I. \
    "${sources[@]}" -o "$out/check-$arch"
  echo "$arch: $("$emulator" "$out/check-$arch")"
done
