#!/usr/bin/env bash
# Times whole unpack commands side by side: `lzunpack FILE /dev/null`, the same command built on
# the byte-at-a-time decoder, and `lz4 -dc` of the same data packed by `lz4 -12`. Rounds are
# interleaved (the order turns each round) so that a noisy machine hurts all three alike; the
# figures are medians of each command's CPU time (user + system) and its peak memory. A fourth
# command, lzunpack with the decoder replaced by a plain fill of the output, shows what the
# command costs apart from decoding (reading the container, faulting in the fresh output block).
#
#   bench/unpack_speed.sh [BUILD_DIR] [INPUT]
#
# BUILD_DIR defaults to build (it needs lzpack, lzunpack, bench/lzunpack_byte_loop and
# bench/lzunpack_memset). INPUT
# defaults to the corpus concatenated ten times. Packing is slow, so packed files are kept in
# DOZU_BENCH_CACHE (default /tmp/dozu-bench), named by the input's checksum. RUNS sets the rounds.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
input=${2:-}
runs=${RUNS:-11}
cache=${DOZU_BENCH_CACHE:-/tmp/dozu-bench}
corpus=${DOZU_CORPUS_DIR:-../shared/corpus}

for tool in "$build/lzpack" "$build/lzunpack" "$build/bench/lzunpack_byte_loop" \
  "$build/bench/lzunpack_memset"; do
  [ -x "$tool" ] || { echo "missing $tool: build first" >&2; exit 1; }
done
command -v lz4 >/dev/null || { echo "lz4 is not installed" >&2; exit 1; }
command -v python3 >/dev/null || { echo "python3 is not installed" >&2; exit 1; }
mkdir -p "$cache"

if [ -z "$input" ]; then
  input="$cache/corpus_x10"
  if [ ! -s "$input" ]; then
    for _ in 1 2 3 4 5 6 7 8 9 10; do cat "$corpus"/*; done >"$input.part"
    mv "$input.part" "$input"
  fi
fi

sum=$(md5sum "$input" | cut -c1-16)
dozu="$cache/$sum.dozu"
lz4file="$cache/$sum.lz4"
if [ ! -s "$dozu" ]; then
  echo "packing $input with lzpack (once; kept as $dozu)" >&2
  "$build/lzpack" "$input" "$dozu.part" && mv "$dozu.part" "$dozu"
fi
[ -s "$lz4file" ] || lz4 -12 -q -f "$input" "$lz4file"

# Every command must give the input back before its time means anything.
check="$cache/check.$$"
trap 'rm -f "$check"' EXIT
"$build/lzunpack" "$dozu" "$check" && cmp -s "$check" "$input" || { echo "lzunpack differs" >&2; exit 1; }
"$build/bench/lzunpack_byte_loop" "$dozu" "$check" && cmp -s "$check" "$input" ||
  { echo "byte loop differs" >&2; exit 1; }
lz4 -dc "$lz4file" >"$check" && cmp -s "$check" "$input" || { echo "lz4 -dc differs" >&2; exit 1; }
rm -f "$check"

python3 - "$runs" "$input" "$dozu" "$lz4file" "$build/lzunpack" "$build/bench/lzunpack_byte_loop" \
  "$build/bench/lzunpack_memset" <<'EOF'
import os, statistics, sys

runs, input_path, dozu, lz4file, unpack, byte_loop, no_decode = sys.argv[1:]
runs = int(runs)
commands = {
    "lzunpack": [unpack, dozu, "/dev/null"],
    "byte loop": [byte_loop, dozu, "/dev/null"],
    "lz4 -dc": ["lz4", "-dc", lz4file],
    "no decode": [no_decode, dozu, "/dev/null"],
}

def run(argv):
    devnull = os.open(os.devnull, os.O_WRONLY)
    pid = os.fork()
    if pid == 0:
        os.dup2(devnull, 1)
        os.execvp(argv[0], argv)
    os.close(devnull)
    _, status, usage = os.wait4(pid, 0)
    if status != 0:
        sys.exit(f"{argv} failed with status {status}")
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss * 1024

times = {name: [] for name in commands}
peaks = {name: [] for name in commands}
names = list(commands)
for round_ in range(runs):
    order = names[round_ % len(names):] + names[:round_ % len(names)]
    for name in order:
        cpu, peak = run(commands[name])
        times[name].append(cpu)
        peaks[name].append(peak)

size = os.path.getsize(input_path)
med = {name: statistics.median(times[name]) for name in names}
print(f"input {input_path}: {size} bytes; dozu {os.path.getsize(dozu)} bytes, "
      f"lz4 -12 {os.path.getsize(lz4file)} bytes; {runs} interleaved rounds")
print(f"{'command':<10} {'median CPU ms':>14} {'MB/s':>8} {'peak MiB':>9}")
for name in names:
    print(f"{name:<10} {med[name] * 1000:14.1f} {size / med[name] / 1e6:8.0f} "
          f"{statistics.median(peaks[name]) / 2**20:9.1f}")
speedup = med["byte loop"] / med["lzunpack"]
against_lz4 = med["lzunpack"] / med["lz4 -dc"]
limit = os.path.getsize(dozu) + size + 8 * 2**20
peak = max(peaks["lzunpack"])
print(f"lzunpack vs byte loop: {speedup:.2f}x faster (goal at least 4x): "
      f"{'met' if speedup >= 4 else 'MISSED'}")
print(f"lzunpack vs lz4 -dc:   {against_lz4:.2f}x its time (goal at most 1.2x): "
      f"{'met' if against_lz4 <= 1.2 else 'MISSED'}")
print(f"lzunpack decoding alone (less the no-decode command): "
      f"{(med['lzunpack'] - med['no decode']) * 1000:.1f} ms, byte loop's: "
      f"{(med['byte loop'] - med['no decode']) * 1000:.1f} ms")
print(f"lzunpack peak memory:  {peak / 2**20:.1f} MiB, limit container + output + 8 MiB = "
      f"{limit / 2**20:.1f} MiB: {'met' if peak <= limit else 'MISSED'}")
EOF
