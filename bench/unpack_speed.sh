#!/usr/bin/env bash
# Times whole unpack commands side by side: `lzunpack FILE /dev/null`, the same command built on
# the byte-at-a-time decoder, and `lz4 -dc` of the same data packed by `lz4 -12`, once as a
# default frame and once without the frame checksum in 4 MiB blocks (`-B7 --no-frame-crc`), which
# leaves lz4's decoding loop alone to compare with. Rounds are
# interleaved (the order turns each round) so that a noisy machine hurts all alike; the figures
# are medians of each command's CPU time (user + system) and its peak memory. A last command,
# lzunpack with the decoder replaced by a plain fill of the output, shows what the command costs
# apart from decoding (reading the container, faulting in the fresh output block).
#
#   bash bench/unpack_speed.sh
#   RUNS=11 BUILD_DIR=build-bench DOZU_CORPUS_DIR=../shared/corpus INPUT=FILE bash bench/unpack_speed.sh
#
# INPUT defaults to the corpus concatenated ten times. Packing is slow, so packed files are kept
# in DOZU_BENCH_CACHE (default /tmp/dozu-bench), named by the input's checksum.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/speed_lib.sh

need_tools lz4
build_targets lzpack lzunpack lzunpack_byte_loop lzunpack_memset
INPUT=${INPUT:-}
cache=${DOZU_BENCH_CACHE:-/tmp/dozu-bench}
mkdir -p "$cache"

if [ -z "$INPUT" ]; then
  INPUT="$cache/corpus_x10"
  if [ ! -s "$INPUT" ]; then
    mapfile -t corpus < <(corpus_files)
    [ ${#corpus[@]} -gt 0 ] || { echo "unpack_speed: no corpus at $DOZU_CORPUS_DIR" >&2; exit 1; }
    for _ in 1 2 3 4 5 6 7 8 9 10; do cat "${corpus[@]}"; done >"$INPUT.part"
    mv "$INPUT.part" "$INPUT"
  fi
fi

sum=$(md5sum "$INPUT" | cut -c1-16)
dozu="$cache/$sum.dozu"
lz4file="$cache/$sum.lz4"
lz4plain="$cache/$sum.b7.lz4"
if [ ! -s "$dozu" ]; then
  echo "packing $INPUT with lzpack (once; kept as $dozu)" >&2
  "$BUILD_DIR/lzpack" "$INPUT" "$dozu.part" && mv "$dozu.part" "$dozu"
fi
[ -s "$lz4file" ] || lz4 -12 -q -f "$INPUT" "$lz4file"
[ -s "$lz4plain" ] || lz4 -12 -B7 --no-frame-crc -q -f "$INPUT" "$lz4plain"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

names=(lzunpack byte_loop lz4_dc lz4_nocrc no_decode)
# run_one NAME [-o FILE]: one timed run of that command, recorded in times.NAME.
run_one() {
  local name=$1
  shift
  case $name in
    lzunpack) timed "$work/times.$name" "$@" "$BUILD_DIR/lzunpack" "$dozu" /dev/stdout ;;
    byte_loop) timed "$work/times.$name" "$@" "$BUILD_DIR/bench/lzunpack_byte_loop" "$dozu" /dev/stdout ;;
    lz4_dc) timed "$work/times.$name" "$@" lz4 -dc "$lz4file" ;;
    lz4_nocrc) timed "$work/times.$name" "$@" lz4 -dc "$lz4plain" ;;
    no_decode) timed "$work/times.$name" "$@" "$BUILD_DIR/bench/lzunpack_memset" "$dozu" /dev/stdout ;;
  esac
}

# Every decoding command must give the input back before its time means anything.
for name in lzunpack byte_loop lz4_dc lz4_nocrc; do
  run_one "$name" -o "$work/check"
  cmp -s "$work/check" "$INPUT" || { echo "unpack_speed: $name differs from the input" >&2; exit 1; }
  rm -f "$work/times.$name"
done
rm -f "$work/check"

for ((r = 0; r < RUNS; r++)); do
  for ((k = 0; k < ${#names[@]}; k++)); do
    run_one "${names[(r + k) % ${#names[@]}]}"
  done
done

size=$(stat -c %s "$INPUT")
echo "input $INPUT: $size bytes; dozu $(stat -c %s "$dozu") bytes, lz4 -12 $(stat -c %s "$lz4file") bytes; $RUNS interleaved rounds"
printf '%-10s %14s %8s %9s\n' command "median CPU ms" "MB/s" "peak MiB"
declare -A med=()
for name in "${names[@]}"; do
  med[$name]=$(median_of "$work/times.$name" 1)
  awk -v name="$name" -v s="${med[$name]}" -v size="$size" -v kib="$(median_of "$work/times.$name" 2)" \
    'BEGIN { printf "%-10s %14.1f %8.0f %9.1f\n", name, s * 1000, size / s / 1e6, kib / 1024 }'
done
awk -v l="${med[lzunpack]}" -v b="${med[byte_loop]}" -v z="${med[lz4_dc]}" -v p="${med[lz4_nocrc]}" -v n="${med[no_decode]}" 'BEGIN {
  printf "byte loop / lzunpack: %.2fx\n", b / l
  printf "lzunpack / lz4 -dc:   %.2fx\n", l / z
  printf "lzunpack / lz4 -dc without the frame checksum: %.2fx\n", l / p
  printf "decoding alone (less no_decode): lzunpack %.1f ms, byte loop %.1f ms\n", (l - n) * 1000, (b - n) * 1000 }'
