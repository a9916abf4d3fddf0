#!/usr/bin/env bash
# valgrind memcheck of both commands on good, truncated and malformed input, and of the fuzz
# replay programs on their seeds. A memcheck error, or a status outside those a case allows,
# fails the stage. The commands keep their blocks until exit by design, so leaks are not checked.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh

ensure_packages valgrind || skip "valgrind: valgrind cannot be installed here"

cmake -S . -B build >/dev/null
cmake --build build -j2 --target lzpack lzunpack fuzz_decompress_replay fuzz_roundtrip_replay \
  fuzz_encoder_oracle_replay write_seeds >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "${work}"' EXIT
memcheck_error=99
runs=0
failed=0

# check "ALLOWED STATUSES" PROGRAM ARGS...: one run under memcheck; the caller's standard input
# is the program's.
check() {
  local allowed="$1"
  shift
  local status=0
  valgrind -q --error-exitcode="${memcheck_error}" --leak-check=no --track-origins=yes "$@" \
    >"${work}/stdout" 2>"${work}/stderr" || status=$?
  runs=$((runs + 1))
  if [ "${status}" -eq "${memcheck_error}" ] || [[ " ${allowed} " != *" ${status} "* ]]; then
    failed=1
    echo "FAILED with status ${status} (allowed: ${allowed}): $*"
    head -c 4000 "${work}/stderr"
  fi
  rm -f "${work}/out"
}

# Flips one byte of FILE at OFFSET (all its bits) into OUT.
flip_byte() {
  local value
  value=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
  cp "$1" "$3"
  printf "\\x$(printf %02x $((value ^ 0xFF)))" | dd of="$3" bs=1 seek="$2" conv=notrunc status=none
}

pack=build/lzpack
unpack=build/lzunpack
w="${work}"

# Inputs: text with repeats, hex digests that barely compress, one byte.
seq 1 4000 >"${w}/text"
for i in $(seq 1 400); do printf '%s' "${i}" | sha256sum; done >"${w}/digests"
printf 'A' >"${w}/one"

for input in text digests one; do
  check "0" "${pack}" "${w}/${input}" "${w}/${input}.dz"
  check "0" "${pack}" "${w}/${input}" - <"${w}/${input}"
  check "0" "${unpack}" "${w}/${input}.dz" -
done
check "4" "${pack}" - "${w}/out" </dev/null

# The container fixtures of the tests, each with the statuses it may end with.
build/fuzz/write_seeds --containers "${w}/fixtures"
while read -r name allowed; do
  check "${allowed}" "${unpack}" "${w}/fixtures/${name}" -
  check "${allowed}" "${unpack}" - - <"${w}/fixtures/${name}"
done <"${w}/fixtures/statuses"
cp "${w}/fixtures/abcabcabc.dz" "${w}/abc.dz"

# Every truncation point of abcabcabc's container, and points spread over a longer container:
# each decodes short of its unpacked size and is refused.
abc_size=$(stat -c %s "${w}/abc.dz")
for n in $(seq 1 $((abc_size - 1))); do
  head -c "${n}" "${w}/abc.dz" >"${w}/cut"
  check "4" "${unpack}" "${w}/cut" "${w}/out"
done
text_size=$(stat -c %s "${w}/text.dz")
for n in $(seq 1 $((text_size / 12 + 1)) $((text_size - 1))); do
  head -c "${n}" "${w}/text.dz" >"${w}/cut"
  check "4" "${unpack}" "${w}/cut" -
done

# Every byte of abcabcabc's container flipped; the size field may become too large to allocate.
for i in $(seq 0 $((abc_size - 1))); do
  flip_byte "${w}/abc.dz" "${i}" "${w}/flipped"
  check "0 2 4" "${unpack}" "${w}/flipped" -
done

for target in decompress roundtrip encoder_oracle; do
  check "0" "build/fuzz/fuzz_${target}_replay" "fuzz/seeds/${target}"
done

echo "valgrind memcheck: ${runs} runs, $([ "${failed}" -eq 0 ] && echo 'no errors' || echo 'FAILURES above')"
exit "${failed}"
