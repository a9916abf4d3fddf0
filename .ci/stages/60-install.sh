#!/usr/bin/env bash
# Installs the project into temporary prefixes, once with a static and once with a shared codec
# library, moves each installed tree elsewhere, and uses it there as an outside user would: the
# programs, a CMake project with find_package(dozu CONFIG), a plain C program built with the
# pkg-config line, man -l. The shared library must export the functions of the public header
# and nothing else. A project that adds the source tree with add_subdirectory links the same
# dozu::dozu target.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh

ensure_packages man-db pkg-config

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "60-install: $*" >&2
  exit 1
}

# needs_libdozu BINARY: whether the binary loads the shared codec library.
needs_libdozu() { readelf -d "$1" | grep -q 'NEEDED.*libdozu\.so'; }

# check_files PREFIX LIBDIR: every file that users and consumers look for is there.
check_files() {
  local f
  for f in bin/lzpack bin/lzunpack bin/dozu include/dozu/dozu.h share/man/man1/lzpack.1 \
    share/man/man1/lzunpack.1 share/man/man1/dozu.1; do
    [ -f "$1/$f" ] || fail "$1/$f is not installed"
  done
  for f in cmake/dozu/dozu-config.cmake cmake/dozu/dozu-config-version.cmake pkgconfig/dozu.pc; do
    [ -f "$2/$f" ] || fail "$2/$f is not installed"
  done
}

# check_exports PREFIX LIBDIR: the dynamic symbols that libdozu.so defines are exactly the functions
# that the installed header marks for export.
check_exports() {
  local header=$1/include/dozu/dozu.h
  sed -n 's/^DOZU_API .*[ *]\([a-z_0-9]*\)(.*/\1/p' "$header" | sort >"$work/public.txt"
  [ -s "$work/public.txt" ] || fail "found no public functions in $header"
  nm -D --defined-only "$2/libdozu.so" | awk '{ print $NF }' | sort >"$work/exported.txt"
  if ! cmp -s "$work/public.txt" "$work/exported.txt"; then
    diff "$work/public.txt" "$work/exported.txt" >&2 || true
    fail "libdozu.so exports other symbols than the public header's functions (< missing, > extra)"
  fi
}

# check_programs PREFIX: the installed pair round-trips a file and carries the codec inside, and
# dozu writes what lzpack writes.
check_programs() {
  "$1/bin/lzpack" dozu/dozu.h "$work/h.dozu" || fail "installed lzpack failed"
  "$1/bin/lzunpack" - - <"$work/h.dozu" | cmp - dozu/dozu.h || fail "installed pair lost data"
  "$1/bin/dozu" -q -c dozu/dozu.h | cmp - "$work/h.dozu" || fail "installed dozu differs from lzpack"
  for p in lzpack lzunpack dozu; do
    ! needs_libdozu "$1/bin/$p" || fail "installed $p loads the codec library"
    # The C runtime alone, as the programs promise: loading the C++ one slows every short run.
    ! readelf -d "$1/bin/$p" | grep -qE 'NEEDED.*lib(stdc\+\+|gcc_s)' ||
      fail "installed $p loads the C++ runtime"
  done
}

# check_consumers PREFIX LIBDIR KIND: the three consumer builds work against the installed tree,
# and link the shared library exactly when KIND is shared.
check_consumers() {
  local out=$work/$3 bin
  cmake -S tests/install/cmake_consumer -B "$out/cmake" -DCMAKE_PREFIX_PATH="$1" >/dev/null
  cmake --build "$out/cmake" -j2 >/dev/null
  cmake -S tests/install/cmake_c_consumer -B "$out/cmake_c" -DCMAKE_PREFIX_PATH="$1" >/dev/null
  cmake --build "$out/cmake_c" -j2 >/dev/null
  if cmake -S tests/install/cmake_consumer -B "$out/cmake_v2" -DCMAKE_PREFIX_PATH="$1" \
    -DDOZU_WANTED_VERSION=2.0 >/dev/null 2>&1; then
    fail "$3: find_package(dozu 2.0) accepted version 1"
  fi
  # shellcheck disable=SC2046  # the pkg-config line is meant to split into words
  cc -std=c99 -Wall -Wextra -Wpedantic -Werror tests/install/c_consumer/round_trip.c \
    $(PKG_CONFIG_PATH="$2/pkgconfig" pkg-config --cflags --libs --static dozu) -o "$out/pc_c"
  for bin in "$out/cmake/round_trip" "$out/cmake_c/round_trip_c" "$out/pc_c"; do
    LD_LIBRARY_PATH="$2" "$bin" || fail "$3: $bin failed"
    if [ "$3" = shared ]; then
      needs_libdozu "$bin" || fail "$3: $bin does not load libdozu.so"
    else
      ! needs_libdozu "$bin" || fail "$3: $bin loads libdozu.so"
    fi
  done
}

# check_pc_moved PREFIX LIBDIR OLD: the pkg-config line names the tree where it now stands,
# never the prefix that it was installed into.
check_pc_moved() {
  local flags
  flags=$(PKG_CONFIG_PATH="$2/pkgconfig" pkg-config --cflags --libs dozu)
  case "$flags" in
  *"$3"*) fail "dozu.pc still names $3 after the move: $flags" ;;
  *"$1"*) ;;
  *) fail "dozu.pc does not name the moved tree $1: $flags" ;;
  esac
}

# check_subdir_consumer KIND SHARED: a project that builds the codec from this source tree links
# dozu::dozu, and loads the shared library exactly when SHARED is ON.
check_subdir_consumer() {
  local out=$work/$1/subdir
  cmake -S tests/install/subdir_consumer -B "$out" -DBUILD_SHARED_LIBS="$2" >/dev/null
  cmake --build "$out" -j2 >/dev/null
  "$out/round_trip" || fail "$1: the add_subdirectory consumer failed"
  if [ "$2" = ON ]; then
    needs_libdozu "$out/round_trip" || fail "$1: the add_subdirectory consumer is not shared"
  fi
}

# check_man_pages PREFIX: the pages render without warnings and hold their exit statuses.
check_man_pages() {
  local page
  for page in lzpack lzunpack dozu; do
    MANWIDTH=80 man --warnings -l "$1/share/man/man1/$page.1" >"$work/$page.txt" 2>"$work/$page.err"
    [ ! -s "$work/$page.err" ] || fail "man $page warns: $(cat "$work/$page.err")"
    grep -q 'EXIT STATUS' "$work/$page.txt" || fail "man $page has no EXIT STATUS"
    [ "$page" = dozu ] || grep -q 'Interpreting DOZU file failed. Invalid file?' "$work/$page.txt" ||
      fail "man $page lacks the status-4 message"
    MANWIDTH=80 man -M "$1/share/man" "$page" | grep -q "^NAME" ||
      fail "man -M does not find $page under $1/share/man"
  done
}

for kind in static shared; do
  shared=OFF
  [ "$kind" = shared ] && shared=ON
  prefix=$work/prefix-$kind
  cmake -S . -B "$work/build-$kind" -DBUILD_SHARED_LIBS=$shared -DDOZU_TESTS=OFF \
    -DDOZU_BENCH=OFF >/dev/null
  cmake --build "$work/build-$kind" -j2 >/dev/null
  cmake --install "$work/build-$kind" --prefix "$work/installed-$kind" >/dev/null
  mv "$work/installed-$kind" "$prefix"
  libdir=$(dirname "$(dirname "$(find "$prefix" -name dozu.pc)")")
  check_files "$prefix" "$libdir"
  [ "$kind" = static ] || check_exports "$prefix" "$libdir"
  check_programs "$prefix"
  check_pc_moved "$prefix" "$libdir" "$work/installed-$kind"
  check_consumers "$prefix" "$libdir" "$kind"
  check_man_pages "$prefix"
  check_subdir_consumer "$kind" "$shared"
  echo "60-install: $kind install works after the tree has moved; add_subdirectory works"
done
