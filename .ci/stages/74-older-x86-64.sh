#!/usr/bin/env bash
# Older x86-64 processors: the native build, as shipped, run under qemu-x86_64 as a processor
# with the base instruction set alone (no SSSE3), as one with SSSE3 and AVX but no AVX2, and as
# one with AVX2 but no AVX-512 (whatever the host has), so that the decoder's and the encoder's
# choice of path falls where the wider paths are missing, and a path offered without its
# instructions dies of SIGILL. There: the paths' tests, a sample of the codec's tests, and both
# programs giving the native build's containers.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh
source .ci/portability.sh

[ "$(uname -m)" = x86_64 ] || skip --even-in-ci "older x86-64: the host is not an x86-64 processor"
if ! ensure_packages cmake g++ libgtest-dev qemu-user || ! command -v qemu-x86_64 >/dev/null; then
  skip "older x86-64: cmake, g++, libgtest-dev and qemu-user cannot be installed here"
fi

# Each model with what it must report: the instruction sets present, then those absent. The
# features that TCG cannot emulate are turned off, which spares a warning on every run.
sandy_bridge=SandyBridge,-x2apic,-tsc-deadline
haswell=Haswell-noTSX,-pcid,-x2apic,-tsc-deadline,-invpcid
models=(qemu64 "$sandy_bridge" "$haswell")
declare -A present=([qemu64]="sse2" [$sandy_bridge]="sse2 ssse3 avx" [$haswell]="sse2 ssse3 avx avx2")
declare -A absent=([qemu64]="ssse3 avx avx2 avx512f" [$sandy_bridge]="avx2 avx512f"
  [$haswell]="avx512f")

# The paths' own tests whole but their two longest random sweeps, which the native run has, and
# the codec's tests; the corpus goes through the programs below instead.
declare -A samples=(
  [decoder_fast_tests]='*'
  [search_path_tests]='-*.equals_the_oracle_where_long_literal_runs_end/*:*.equals_the_oracle_on_stress_inputs_behind_literals/*:encoder_corpus.*'
  [dozu_tests]='-encoder_corpus.*'
)

mkdir -p build
quietly build/older-x86-64-configure.log cmake -S . -B build -DDOZU_TESTS=ON
quietly build/older-x86-64-build.log cmake --build build -j4 --target lzpack lzunpack \
  "${!samples[@]}"

# An instruction that a model lacks stops its process: no core file of it in the checkout.
ulimit -c 0
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# What the emulated processor says it has, from the same query the paths make.
g++ -O1 -x c++ -o "$work/probe" - <<'EOF'
#include <cstdio>
int main() {
  __builtin_cpu_init();
  const struct { const char* name; bool has; } sets[] = {
      {"sse2", __builtin_cpu_supports("sse2") != 0},
      {"ssse3", __builtin_cpu_supports("ssse3") != 0},
      {"avx", __builtin_cpu_supports("avx") != 0},
      {"avx2", __builtin_cpu_supports("avx2") != 0},
      {"avx512f", __builtin_cpu_supports("avx512f") != 0}};
  for (const auto& s : sets)
    if (s.has) std::printf("%s\n", s.name);
}
EOF
for model in "${models[@]}"; do
  name="${model%%,*}"
  has="$(qemu-x86_64 -cpu "$model" "$work/probe")" || fail "older x86-64: qemu cannot run $model"
  for set in ${present[$model]}; do
    grep -qx "$set" <<<"$has" || fail "older x86-64: $name reports no $set"
  done
  for set in ${absent[$model]}; do
    if grep -qx "$set" <<<"$has"; then fail "older x86-64: $name reports $set, which it must lack"; fi
  done
  echo "$name reports: $(tr '\n' ' ' <<<"$has")"
done

# Every test program under every model at once, each into a log of its own.
runs=()
for model in "${models[@]}"; do
  for tests in "${!samples[@]}"; do
    log="$work/${model%%,*}-$tests.log"
    qemu-x86_64 -cpu "$model" "build/tests/$tests" --gtest_filter="${samples[$tests]}" \
      >"$log" 2>&1 &
    runs+=("$!|$model|$tests|$log")
  done
done
failed=()
for run in "${runs[@]}"; do
  IFS="|" read -r pid model tests log <<<"$run"
  status=0
  wait "$pid" || status=$?
  if [ "$status" -eq 0 ]; then
    echo "${model%%,*}: $tests $(grep -m1 '^\[  PASSED  \]' "$log")"
  else
    tail -n 30 "$log"
    echo "${model%%,*}: $tests ended with status $status"
    failed+=("${model%%,*} $tests")
  fi
done

# The programs under each model too, whatever the tests gave; each check in a subshell of its
# own, as it ends the shell that it fails in, and not tested by || or if, where errexit would
# not hold inside it.
for model in "${models[@]}"; do
  set +e
  (
    set -e
    check_programs_against_native "${model%%,*}" build qemu-x86_64 -cpu "$model"
  )
  status=$?
  set -e
  [ "$status" -eq 0 ] || failed+=("${model%%,*} programs")
done
[ ${#failed[@]} -eq 0 ] || fail "older x86-64: ${failed[*]}"
