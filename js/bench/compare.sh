#!/usr/bin/env bash
# Native one-thread codec (bench/peer_bench) and the WebAssembly builds in Node.js, one after the
# other on one core, over the corpus as a whole: its bytes over the sum of each file's best time,
# and how many times slower WebAssembly is.
# Run: js/bench/compare.sh BUILD_DIR CORE   (BUILD_DIR configured with DOZU_CORPUS_DIR; the
# same folder in DOZU_CORPUS_DIR here)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$1"
core="$2"
work="$(mktemp -d)"
trap 'rm -rf "${work}"' EXIT

(cd "${work}" && taskset -c "${core}" "${build}/bench/peer_bench" --rounds=7 >encode.txt)
(cd "${work}" && taskset -c "${core}" "${build}/bench/peer_bench" decode --rounds=7 >decode.txt)
taskset -c "${core}" node "${here}/speed.js" --rounds=7 | tee "${work}/wasm.txt"

# The corpus rate of one column: bytes over the summed time, random_1MiB left out as speed.js
# does; the rate's unit is the column's.
corpus_rate() {
  awk -v col="$2" 'NR > 2 && $1 != "random_1MiB" { bytes += $2; seconds += $2 / $col }
    END { printf "%.3f", bytes / seconds }' "$1"
}
native_pack="$(corpus_rate "${work}/encode.txt" 4)"
native_unpack="$(corpus_rate "${work}/decode.txt" 3)"
read -r _ _ pack_simd pack_portable unpack_simd unpack_portable < <(grep '^corpus ' "${work}/wasm.txt")
echo "native one thread, core ${core}: pack ${native_pack} MB/s, unpack ${native_unpack} GB/s"
awk -v np="${native_pack}" -v nu="${native_unpack}" -v ps="${pack_simd}" -v pp="${pack_portable}" \
  -v us="${unpack_simd}" -v up="${unpack_portable}" 'BEGIN {
    printf "WebAssembly time over native: pack %.2fx (simd), %.2fx (portable); ", np / ps, np / pp
    printf "unpack %.2fx (simd), %.2fx (portable)\n", nu / us, nu / up }'
