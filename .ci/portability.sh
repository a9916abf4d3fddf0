# Shared by the portability stages (Windows under wine, s390x under qemu, 32-bit x86).
# Sourced after lib.sh, from the repository root.
shopt -s inherit_errexit

# The shared benchmark files; DOZU_CORPUS_DIR points elsewhere.
source "$(dirname "${BASH_SOURCE[0]}")/corpus.sh"

# fail MESSAGE: ends the stage as failed.
fail() {
  echo "FAILED: $*"
  exit 1
}

# quietly LOG COMMAND...: runs the command with its output in LOG, shown only when it fails.
quietly() {
  local log="$1"
  shift
  if ! "$@" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "failed: $*"
    return 1
  fi
}

# The x86-64 build of the README, which the containers of the other builds must equal; built
# here when a stage runs on its own. Prints its folder.
native_build() {
  mkdir -p build
  quietly build/native-configure.log cmake -S . -B build
  quietly build/native-build.log cmake --build build -j2 --target lzpack lzunpack
  echo build
}

# build_googletest FOLDER TOOLCHAIN: GoogleTest from Debian's sources (/usr/src/googletest)
# built with the toolchain file and installed under FOLDER; prints its CMake package folder.
build_googletest() {
  local folder="$1" toolchain="$2"
  local prefix="$PWD/$folder/googletest-install"
  if [ ! -f "$prefix/lib/cmake/GTest/GTestConfig.cmake" ]; then
    mkdir -p "$folder"
    quietly "$folder/googletest-configure.log" cmake -S /usr/src/googletest -B "$folder/googletest" \
      -DCMAKE_TOOLCHAIN_FILE="$PWD/$toolchain" -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF \
      -DCMAKE_INSTALL_PREFIX="$prefix"
    quietly "$folder/googletest-build.log" cmake --build "$folder/googletest" -j2
    quietly "$folder/googletest-install.log" cmake --install "$folder/googletest"
  fi
  echo "$prefix/lib/cmake/GTest"
}

# build_and_test_tree FOLDER TOOLCHAIN [EXCLUDE]: the whole tree with its tests, built with the
# toolchain file against GoogleTest built the same way, then every test that the tree has (but
# those matching the ctest regular expression EXCLUDE), through ctest.
build_and_test_tree() {
  local folder="$1" toolchain="$2" exclude="${3:-}"
  local gtest_dir
  gtest_dir="$(build_googletest "$folder" "$toolchain")"
  # Google Benchmark exists for the host alone, so the benchmarks are not built here.
  quietly "$folder/configure.log" cmake -S . -B "$folder/tree" \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/$toolchain" -DGTest_DIR="$gtest_dir" -DDOZU_TESTS=ON \
    -DDOZU_BENCH=OFF -DDOZU_CORPUS_DIR="$(realpath -m "$DOZU_CORPUS_DIR")"
  quietly "$folder/build.log" cmake --build "$folder/tree" -j2
  ctest --test-dir "$folder/tree" -j2 --output-on-failure ${exclude:+-E "$exclude"}
}

# A generated input in which every line end and end-of-file byte (0D 0A, lone 0A and 0D, 1A) stands
# among literals and matches. Its length, 0x0D1A, puts 1A 0D into the header's size field too.
make_line_end_input() {
  local out="$1"
  {
    printf "$(printf '\\x%02x' $(seq 0 255))"
    for i in $(seq 1 200); do printf 'line %d\r\nbare\nreturn\r\x1a\x1a after\n\r\n' "$i"; done
  } >"$out"
  truncate -s 3354 "$out"
}

# The ctest cases left out under qemu: the emulator itself needs the address space that the
# allocation-failure cases (and the refused largest unpacked_size) take away, and pushing 2 GiB
# through an emulated pipe, or 4 GiB through the encoder in pieces, takes minutes; they run
# natively and in m32. The corpus cases are left to check_programs_against_native,
# which checks every corpus container against the x86-64 build's (whose agreement with the
# oracle the native suite proves).
emulated_exclusions='allocation_fails|two_gib_limit\.(encoder_in_pieces|input_of_2_to_the_31_bytes_from_a_pipe|largest_(input|container)_packs|container_past_2_to_the_31|dozu_refuses_a_container_past_2_to_the_31|largest_unpacked_size_without_the_room)|encoder_corpus|round_trip_the_corpus'

# check_programs_against_native NAME FOLDER EMULATOR...: both programs in FOLDER, run through
# the emulator command, give the x86-64 build's containers for a generated input and every
# corpus file, and unpack them back.
check_programs_against_native() {
  local name="$1" folder="$2"
  local emulator=("${@:3}")
  local native work input base
  local -a inputs
  native="$(native_build)"
  work="$(mktemp -d)"
  # The trap runs after this function has returned, when work is no longer in scope.
  trap "rm -rf '$work'" EXIT
  make_line_end_input "$work/line-ends"
  mapfile -t inputs < <(echo "$work/line-ends"; corpus_files)
  for input in "${inputs[@]}"; do
    base="$(basename "$input")"
    "$native/lzpack" "$input" "$work/x86-64.dozu"
    "${emulator[@]}" "$folder/lzpack" "$input" "$work/$name.dozu" || fail "$name: lzpack $base"
    cmp -s "$work/x86-64.dozu" "$work/$name.dozu" || fail "$name: lzpack $base differs from x86-64"
    "${emulator[@]}" "$folder/lzunpack" "$work/x86-64.dozu" "$work/$name.out" ||
      fail "$name: lzunpack $base"
    cmp -s "$input" "$work/$name.out" || fail "$name: lzunpack $base does not give the input back"
  done
  rm -rf "$work"
  echo "$name: ${#inputs[@]} inputs packed to the x86-64 containers and unpacked again under qemu"
}
