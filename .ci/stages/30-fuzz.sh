#!/usr/bin/env bash
# Every libFuzzer target for a bounded time from its seed corpus (clang, ASan, UBSan). Longer
# runs: DOZU_FUZZ_SECONDS=3600 bash .ci/stages/30-fuzz.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh

ensure_packages clang || skip "fuzz: clang cannot be installed here"
# libFuzzer comes with the runtime package of the installed clang's own major version.
clang_major=$(clang --version | sed -n 's/.*clang version \([0-9][0-9]*\)\..*/\1/p' | head -n 1)
runtime="libclang-rt-${clang_major:-unknown}-dev"
ensure_packages "$runtime" ||
  skip "fuzz: libFuzzer ($runtime, for clang ${clang_major:-of unknown version}) cannot be installed here"

seconds="${DOZU_FUZZ_SECONDS:-60}"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DDOZU_FUZZ=ON -DDOZU_TESTS=OFF -DDOZU_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-fuzz -j2

# target, seed folder, longest input: the oracle's inputs stay short so that it stays fast.
targets=(
  "fuzz_decompress decompress 4096"
  "fuzz_roundtrip roundtrip 4096"
  "fuzz_encoder_oracle encoder_oracle 3000"
)
work="$(mktemp -d)"
trap 'rm -rf "${work}"' EXIT
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# All targets at once: the machine has two cores and each run is bounded by time.
pids=()
for entry in "${targets[@]}"; do
  read -r name seeds max_len <<<"${entry}"
  mkdir -p "${work}/${name}"
  build-fuzz/fuzz/"${name}" "${work}/${name}" "fuzz/seeds/${seeds}" \
    -max_total_time="${seconds}" -max_len="${max_len}" -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="${work}/${name}-" >"${work}/${name}.log" 2>&1 &
  pids+=("$!")
done

failed=0
for i in "${!targets[@]}"; do
  read -r name _ <<<"${targets[$i]}"
  if wait "${pids[$i]}"; then
    echo "${name}: $(grep -E '^Done [0-9]+ runs' "${work}/${name}.log" || echo 'done')"
  else
    failed=1
    echo "${name}: FAILED"
    tail -n 60 "${work}/${name}.log"
    for artifact in "${work}/${name}"-*; do
      [ -e "${artifact}" ] || continue
      echo "saved input ${artifact##*/} (add it to fuzz/seeds/ as a regression case):"
      od -A x -t x1z "${artifact}" | head -n 40
    done
  fi
done
exit "${failed}"
