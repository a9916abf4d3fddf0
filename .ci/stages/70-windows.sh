#!/usr/bin/env bash
# Windows: both programs cross-built with mingw-w64 and run under wine. Bytes 0D 0A and 1A pass
# unchanged through the standard input and output and through file paths, the containers equal
# those of the Linux build byte for byte, a program's own input file is replaced whole, and
# inputs of 2 GiB or more are refused.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh
source .ci/portability.sh

wine=/usr/lib/wine/wine64
if ! ensure_packages g++-mingw-w64-x86-64 wine64 || [ ! -x "$wine" ]; then
  skip "windows: g++-mingw-w64-x86-64 and wine64 cannot be installed here"
fi

folder=build-windows
mkdir -p "$folder"
# The tests use POSIX processes and pipes; on Windows only the programs are built.
quietly "$folder/configure.log" cmake -S . -B "$folder" \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DDOZU_TESTS=OFF -DDOZU_BENCH=OFF
quietly "$folder/build.log" cmake --build "$folder" -j2
native="$(native_build)"

# A wine setup of this stage's own, without the installers of .NET and HTML support.
export WINEPREFIX="$PWD/$folder/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
run_windows() {
  "$wine" "$folder/$1.exe" "${@:2}"
}

work="$(mktemp -d)"
trap 'rm -rf "$work"; /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true' EXIT
# One wine server for the whole stage, so that no run meets one that is just shutting down; the
# first start sets the prefix up and reports that on the standard error, done here quietly.
exec </dev/null
mkdir -p "$WINEPREFIX"
/usr/lib/wine/wineserver -p >/dev/null 2>&1 || fail "windows: the wine server does not start"
"$wine" wineboot --init >/dev/null 2>&1 || true
make_line_end_input "$work/line-ends"
mapfile -t inputs < <(echo "$work/line-ends"; corpus_files)

# same EXPECTED GOT WHAT: the two files are equal, byte for byte.
same() {
  cmp -s "$1" "$2" || fail "windows: $3 ($(cmp "$1" "$2" 2>&1 | head -n 1))"
}

for input in "${inputs[@]}"; do
  name="$(basename "$input")"
  "$native/lzpack" "$input" "$work/linux.dozu"
  run_windows lzpack "$input" "$work/files.dozu" || fail "windows: lzpack $name to a file (status $?)"
  same "$work/linux.dozu" "$work/files.dozu" "lzpack $name through file paths"
  run_windows lzpack - - <"$input" >"$work/pipes.dozu" || fail "windows: lzpack $name in a pipe (status $?)"
  same "$work/linux.dozu" "$work/pipes.dozu" "lzpack $name through the standard streams"
  run_windows lzunpack "$work/linux.dozu" "$work/files.out" || fail "windows: lzunpack $name (status $?)"
  same "$input" "$work/files.out" "lzunpack $name through file paths"
  run_windows lzunpack - - <"$work/linux.dozu" >"$work/pipes.out" || fail "windows: lzunpack $name in a pipe (status $?)"
  same "$input" "$work/pipes.out" "lzunpack $name through the standard streams"
done
echo "windows: ${#inputs[@]} inputs packed and unpacked under wine, through file paths and the standard streams, equal to the Linux build"

# The output naming the input's own file: the file is replaced through a temporary file beside
# it, which the rename consumes; by the same path and as the file on the standard input.
mkdir "$work/same"
"$native/lzpack" "$work/line-ends" "$work/line-ends.dozu"
cp "$work/line-ends" "$work/same/f"
run_windows lzpack "$work/same/f" "$work/same/f" || fail "windows: lzpack on its own file (status $?)"
same "$work/line-ends.dozu" "$work/same/f" "lzpack on its own file"
run_windows lzunpack "$work/same/f" "$work/same/f" || fail "windows: lzunpack on its own file (status $?)"
same "$work/line-ends" "$work/same/f" "lzunpack on its own file"
run_windows lzpack - "$work/same/f" <"$work/same/f" || fail "windows: lzpack from its own file (status $?)"
same "$work/line-ends.dozu" "$work/same/f" "lzpack from its own file on the standard input"
[ "$(ls -A "$work/same")" = f ] || fail "windows: left beside its own file: $(ls -A "$work/same" | tr '\n' ' ')"
echo "windows: both programs replace their own input file, by path and on the standard input"

# A length taken in 32 bits would let 2^32 + 3 bytes pass for 3.
for size in 2147483648 4294967299; do
  if ! truncate -s "$size" "$work/large" 2>/dev/null; then
    echo "windows: no sparse files in $work, the large inputs are not checked"
    break
  fi
  for program in lzpack lzunpack; do
    rm -f "$work/large.out"
    status=0
    run_windows "$program" "$work/large" "$work/large.out" 2>"$work/large.err" || status=$?
    [ "$status" -eq 2 ] || fail "windows: $program on $size bytes ended with status $status, not 2"
    [ ! -e "$work/large.out" ] || fail "windows: $program on $size bytes created its output"
  done
done
echo "windows: inputs of 2^31 and 2^32 + 3 bytes refused with status 2"
