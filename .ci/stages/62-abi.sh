#!/usr/bin/env bash
# The ABI of the shared library against the baseline kept for its SONAME in abi/: a function or
# variable removed, or changed (through any type that it reaches as well), fails the stage, and
# so does an added one that is not among the expected additions below.
#   bash .ci/stages/62-abi.sh                   compare the library of this tree
#   bash .ci/stages/62-abi.sh --write-baseline  write abi/<SONAME>.abi from this tree instead,
#                                               for a release with a new SONAME (see README)
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh

# Functions that this major version has gained since its baseline; each may be there or not.
expected_additions=(
  dozu_compress_workspace_size
  dozu_compress_with_workspace
  dozu_compress_parallel
  dozu_decoder_init
  dozu_decoder_feed
  dozu_decoder_result
  dozu_decoder_progress
  dozu_encoder_init
  dozu_encoder_feed
  dozu_encoder_late_byte
  dozu_encoder_progress
  dozu_parallel_encoder_state_size
  dozu_parallel_encoder_init
  dozu_parallel_encoder_feed
  dozu_parallel_encoder_late_byte
  dozu_parallel_encoder_progress
)

fail() {
  echo "62-abi: $*" >&2
  exit 1
}

ensure_packages abigail-tools cmake g++ || skip "abi: abigail-tools cannot be installed here"

# The library with debug information, which abidw and abidiff read its types from; the source
# folder is mapped away, so that a baseline says nothing of where it was built.
folder=build-abi
cmake -S . -B "$folder" -DBUILD_SHARED_LIBS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="-fdebug-prefix-map=$PWD=." -DDOZU_TESTS=OFF -DDOZU_BENCH=OFF >/dev/null
cmake --build "$folder" -j2 --target dozu >/dev/null
library=$(readlink -f "$folder/libdozu.so")
soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]$/\1/p')
[ -n "$soname" ] || fail "$library has no SONAME"
baseline=abi/$soname.abi

if [ "${1:-}" = --write-baseline ]; then
  mkdir -p abi
  abidw --no-corpus-path --no-comp-dir-path --no-show-locs --exported-interfaces-only \
    --out-file "$baseline" "$library"
  echo "62-abi: wrote $baseline from $(basename "$library")"
  exit 0
fi
[ -f "$baseline" ] || fail "no baseline $baseline for the SONAME $soname (see the README's ABI section)"

report=$(mktemp)
trap 'rm -f "$report"' EXIT
status=0
abidiff "$baseline" "$library" >"$report" || status=$?
# abidiff's status is a bit set: 1 an error, 2 a usage error, 4 a change, 8 an incompatible one.
if ((status & 3)); then
  cat "$report" >&2
  fail "abidiff could not compare $baseline with $library (status $status)"
fi

# Each change stands on a line of its own, marked [D] deleted, [C] changed or [A] added; an
# added function reads "[A] 'function <declaration>'", perhaps followed by "{symbol}".
unexpected=()
while IFS= read -r line; do
  name=$(sed -n "s/^ *\[A\] 'function [^(]*[ *]\([A-Za-z_0-9]*\)(.*/\1/p" <<<"$line")
  if [ -z "$name" ] || [[ " ${expected_additions[*]} " != *" $name "* ]]; then
    unexpected+=("$line")
  fi
done < <(grep -E '^ *\[[A-Z]\] ' "$report" || true)

added=$(grep -cE "^ *\[A\] 'function " "$report" || true)
# A change that abidiff reports without marking it is no expected addition either.
if ((status & 8)) || [ ${#unexpected[@]} -ne 0 ] || { ((status & 4)) && [ "$added" -eq 0 ]; }; then
  cat "$report" >&2
  fail "$(basename "$library") breaks or extends the ABI of $baseline beyond the expected additions"
fi
echo "62-abi: $(basename "$library") keeps the ABI of $baseline ($added of the ${#expected_additions[@]} expected additions present)"
