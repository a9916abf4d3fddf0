#!/usr/bin/env bash
# Builds the codec from ../dozu to WebAssembly with clang and wasi-libc's headers: a SIMD build
# and a portable one, no threads, no imports, one exported memory that the loader grows.
#   CLANG     the compiler (default clang++-14, else clang++)
#   OUT_DIR   where dozu.wasm and dozu-simd.wasm go (default js/src, beside their loader)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "${here}/.." && pwd)"
out="${OUT_DIR:-${here}/src}"
clang="${CLANG:-$(command -v clang++-14 || command -v clang++)}"
work="$(mktemp -d)"
trap 'rm -rf "${work}"' EXIT

# Every source of the codec but the encoder on threads: WebAssembly here has no threads, and
# nothing else calls into those files.
mapfile -t sources < <(cd "${root}" && find dozu -name '*.cpp' ! -path dozu/encoder/parallel.cpp \
  ! -path dozu/encoder/parallel_stream.cpp | sort)
exports=(da_dazu_compress da_dazu_decompress dozu_compress_bound dozu_compress_workspace_size
  dozu_compress_with_workspace dozu_encoder_init dozu_encoder_feed dozu_encoder_late_byte
  dozu_encoder_progress dozu_decoder_init dozu_decoder_feed dozu_decoder_result
  dozu_decoder_progress __heap_base)

build() {
  local name="$1"
  shift
  local objects=()
  for src in "${sources[@]}"; do
    local obj="${work}/${name}-${src//\//_}.o"
    "${clang}" --target=wasm32-wasi --sysroot=/usr -isystem /usr/include/wasm32-wasi/c++/v1 \
      -std=c++20 -O3 -DNDEBUG -fno-exceptions -fno-rtti -Wall -Wextra -Wpedantic -Werror \
      -I"${root}" "$@" -c "${root}/${src}" -o "${obj}"
    objects+=("${obj}")
  done
  # 1 MiB of stack, more than the codec's 56 KiB of tables; the memory may grow to 4 GiB.
  "${clang}" --target=wasm32-wasi --sysroot=/usr -nostdlib -Wl,--no-entry \
    -Wl,-z,stack-size=1048576 -Wl,--max-memory=4294967296 -Wl,--strip-all \
    "${exports[@]/#/-Wl,--export=}" "${objects[@]}" \
    /usr/lib/wasm32-wasi/libc.a "$("${clang}" -print-resource-dir)/lib/wasi/libclang_rt.builtins-wasm32.a" \
    -o "${out}/${name}.wasm"
}

mkdir -p "${out}"
# The two builds side by side; each waits for its own status.
build dozu &
portable=$!
build dozu-simd -msimd128 &
simd=$!
wait "${portable}"
wait "${simd}"
cp "${root}/LICENSE" "${here}/LICENSE"
# The page is served on its own, so it carries a copy of the package's module.
mkdir -p "${here}/web/dozu"
cp "${here}"/src/*.js "${out}/dozu.wasm" "${out}/dozu-simd.wasm" "${here}/web/dozu/"
