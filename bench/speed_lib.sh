# Shared by the speed scripts: one set of settings, one build, one corpus reader, one timer.
#
#   RUNS             interleaved rounds of every command (default 5)
#   BUILD_DIR        the Release build the scripts make and use (default build-bench)
#   DOZU_CORPUS_DIR  the benchmark corpus (default ../shared/corpus)
RUNS=${RUNS:-5}
BUILD_DIR=${BUILD_DIR:-build-bench}
source "$(dirname "${BASH_SOURCE[0]}")/../.ci/corpus.sh"

# build_targets TARGET...: a Release build of the programs the script times.
build_targets() {
  cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DDOZU_TESTS=OFF -DDOZU_BENCH=ON >/dev/null
  cmake --build "$BUILD_DIR" -j8 --target "$@" cpu_time >/dev/null
}

# need_tools TOOL...: stops the script when one is not installed.
need_tools() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$0: $tool is not installed" >&2; exit 1; }
  done
}

# timed RECORD [-o FILE] COMMAND ARGS...: one run under cpu_time; appends "seconds kib" to RECORD.
timed() {
  local record=$1
  shift
  "$BUILD_DIR/bench/cpu_time" "$@" >>"$record"
}

# median_of RECORD COLUMN: the median of that column (1: seconds, 2: peak KiB).
median_of() {
  cut -d' ' -f"$2" "$1" | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
