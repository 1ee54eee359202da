#!/bin/bash
# Builds the arm64 Debian packages with the cross toolchain (the
# aarch64-package preset: Release, prefix /usr), checks their architecture
# and contents, unpacks them into a scratch root and runs the packaged tool
# from it under qemu-aarch64. They cannot be installed with dpkg on an amd64
# machine without arm64 as a foreign architecture, which this script does
# not set up. The Python module is not packaged: Debian has no cross
# package of Python's development files.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v aarch64-linux-gnu-g++ >/dev/null 2>&1 || ! command -v qemu-aarch64 >/dev/null 2>&1; then
  echo "arm64 packages skipped: aarch64-linux-gnu-g++ or qemu-aarch64 is not installed"
  exit 0
fi

jobs=$(nproc 2>/dev/null || echo 2)
build=build/aarch64-package
cmake --preset aarch64-package
cmake --build --preset aarch64-package -j "$jobs"
rm -rf "$build/packages"
(cd "$build" && cpack -G DEB)

fail() {
  echo "arm64 package test FAILED: $*" >&2
  exit 1
}

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
count=0
for deb in "$build"/packages/*.deb; do
  count=$((count + 1))
  [ "$(dpkg-deb -f "$deb" Architecture)" = arm64 ] || fail "$deb is not arm64"
  dpkg-deb -x "$deb" "$root"
done
[ "$count" -eq 3 ] || fail "expected 3 packages, found $count"
file -L "$root/usr/lib/libtarnwick.so.0" | grep -q 'ARM aarch64' || fail "the library is not aarch64 code"
[ -f "$root/usr/include/tarnwick/tarnwick.h" ] || fail "headers missing"
[ -f "$root/usr/share/man/man1/tarnwick.1.gz" ] || [ -f "$root/usr/share/man/man1/tarnwick.1" ] ||
  fail "man page missing"

run() {
  qemu-aarch64 -L /usr/aarch64-linux-gnu -E "LD_LIBRARY_PATH=$root/usr/lib" "$root/usr/bin/tarnwick" "$@"
}
run --version >/dev/null || fail "the packaged tool does not start"
out=$(printf '{ "a" : [ 1, 2 ] }' | run minify)
[ "$out" = '{"a":[1,2]}' ] || fail "the packaged tool minified to '$out'"
run kernels | grep -q '^\* neon' || fail "the packaged tool does not pick neon"
echo "arm64 packages: $(cd "$build/packages" && echo *.deb)"
