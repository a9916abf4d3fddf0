#!/usr/bin/env bash
# Builds the Debian and tar packages with CPack from builds without GoogleTest: the tar package
# from a plain one, the .deb from one configured for /usr, whose libraries, CMake package and
# dozu.pc go to the multiarch folder (a .deb of the plain build is refused). Checks what the .deb
# holds and declares, runs lintian on it (an error or a warning fails), unpacks it into a
# temporary root and uses the programs, the pkg-config file and the CMake package from there.
# Also checks that a missing GoogleTest skips the tests with a message, and is an error with
# -DDOZU_TESTS=ON.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh

ensure_packages dpkg-dev fakeroot file lintian pkg-config

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "65-packages: $*" >&2
  exit 1
}

no_gtest=-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
if cmake -S . -B "$work/build-required" "$no_gtest" -DDOZU_TESTS=ON >"$work/required.log" 2>&1; then
  fail "-DDOZU_TESTS=ON configured without GoogleTest"
fi
grep -q 'GTest' "$work/required.log" || fail "-DDOZU_TESTS=ON failed, but not for GoogleTest"

build=$work/build
cmake -S . -B "$build" "$no_gtest" -DDOZU_BENCH=OFF >"$work/configure.log"
grep -q 'GoogleTest not found: the tests are skipped' "$work/configure.log" ||
  fail "a configure without GoogleTest does not say that the tests are skipped"
cmake --build "$build" -j2 >/dev/null
[ ! -e "$build/tests" ] || fail "the tests were configured without GoogleTest"
# cpack -G GENERATOR BUILD: the package of that build in $work/out.
package() {
  (cd "$2" && cpack -G "$1" -B "$work/out") >"$work/cpack.log" 2>&1 ||
    fail "cpack -G $1 failed: $(cat "$work/cpack.log")"
}
package TGZ "$build"
if (cd "$build" && cpack -G DEB -B "$work/refused") >"$work/refused.log" 2>&1; then
  fail "cpack -G DEB made a package of a build whose libraries are not in the multiarch folder"
fi
grep -q 'configure it with -DCMAKE_INSTALL_PREFIX=/usr' "$work/refused.log" ||
  fail "cpack -G DEB of a plain build failed, but not for its library folder: $(cat "$work/refused.log")"
debian_build=$work/build-usr
cmake -S . -B "$debian_build" "$no_gtest" -DDOZU_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$debian_build" -j2 >/dev/null
package DEB "$debian_build"
deb=$(echo "$work"/out/*.deb)
tgz=$(echo "$work"/out/*.tar.gz)
[ -f "$deb" ] && [ -f "$tgz" ] || fail "cpack made no .deb or no .tar.gz"

echo "65-packages: $(basename "$deb") holds:"
dpkg-deb -c "$deb" | tee "$work/deb.txt"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
lib=usr/lib/$multiarch
for f in usr/bin/lzpack usr/bin/lzunpack usr/bin/dozu usr/share/man/man1/lzpack.1.gz \
  usr/share/man/man1/lzunpack.1.gz usr/share/man/man1/dozu.1.gz "$lib/libdozu.a" usr/include/dozu/dozu.h \
  "$lib/cmake/dozu/dozu-config.cmake" "$lib/cmake/dozu/dozu-targets.cmake" \
  "$lib/pkgconfig/dozu.pc" usr/share/doc/dozu/copyright usr/share/doc/dozu/changelog.gz; do
  grep -q " \./$f\$" "$work/deb.txt" || fail "the .deb lacks $f"
done
if grep -oE ' \./usr/lib/.+$' "$work/deb.txt" | grep -qvE "^ \./$lib/"; then
  fail "the .deb puts something in usr/lib outside $lib"
fi
cmp -s <(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/dozu/copyright) LICENSE ||
  fail "the .deb's copyright file is not LICENSE"
[[ "$(dpkg-deb -f "$deb" Depends)" == *libc6* ]] || fail "the .deb does not depend on libc6"
for field in Maintainer Description; do
  [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "the .deb has no $field"
done
tar -tzf "$tgz" >"$work/tgz.txt"
for f in bin/lzpack bin/dozu share/man/man1/dozu.1 lib/libdozu.a include/dozu/dozu.h share/doc/dozu/LICENSE; do
  grep -q "/$f\$" "$work/tgz.txt" || fail "the .tar.gz lacks $f"
done

# lintian warns that it runs as root; only its tag lines matter here. The package overrides no
# tag.
lintian "$deb" 2>/dev/null | grep -E '^[EWI]: ' >"$work/lintian.txt" || true
echo "65-packages: lintian says:"
cat "$work/lintian.txt"
! grep -qE '^[EW]: ' "$work/lintian.txt" || fail "lintian finds errors or warnings in the .deb"

root=$work/root
dpkg-deb -x "$deb" "$root"
"$root/usr/bin/lzpack" README.md "$work/readme.dozu" || fail "the unpacked lzpack failed"
"$root/usr/bin/lzunpack" "$work/readme.dozu" - | cmp - README.md ||
  fail "the unpacked programs do not give back README.md"
"$root/usr/bin/dozu" -q -c README.md | cmp - "$work/readme.dozu" ||
  fail "the unpacked dozu does not write what lzpack writes"
# shellcheck disable=SC2046  # the pkg-config line is meant to split into words
cc -std=c99 -Wall -Wextra -Wpedantic -Werror tests/install/c_consumer/round_trip.c \
  $(PKG_CONFIG_PATH="$root/$lib/pkgconfig" pkg-config --cflags --libs --static dozu) \
  -o "$work/round_trip_c"
"$work/round_trip_c" || fail "the C consumer built against the unpacked .deb failed"
# find_package looks in the multiarch folder under the prefix.
cmake -S tests/install/cmake_consumer -B "$work/cmake_consumer" -DCMAKE_PREFIX_PATH="$root/usr" \
  >/dev/null || fail "find_package(dozu) does not find the unpacked .deb's CMake package"
cmake --build "$work/cmake_consumer" -j2 >/dev/null
"$work/cmake_consumer/round_trip" || fail "the CMake consumer built against the unpacked .deb failed"
echo "65-packages: the .deb and the .tar.gz build; the unpacked .deb works"
