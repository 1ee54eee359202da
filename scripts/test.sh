#!/bin/sh
# Builds and runs the whole test suite in every configuration:
#   release         GCC, Release
#   sanitize        Clang with AddressSanitizer and UndefinedBehaviorSanitizer
#   emulate-avx512  GCC, Release, the icelake kernel on the portable AVX-512 layer
#   aarch64         GCC cross build for 64-bit ARM, tests under qemu-aarch64
#                   (when the cross compiler is installed)
# Warnings are errors in all of them. Then builds the reference documentation
# (failing on any doxygen warning), builds, installs, tries and removes the
# Debian packages, and replays/runs the fuzzers briefly.
set -e
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
for preset in release sanitize emulate-avx512; do
  echo "==== $preset ===="
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
  if [ "$preset" = release ]; then
    # The Python package's tests, against the module of this build, with
    # Debian's interpreter (another python3 may come first on PATH).
    echo "==== python ===="
    PYTHONPATH="$PWD/build/release/python" /usr/bin/python3 -m pytest -q -p no:cacheprovider python/tests
  fi
  if [ "$preset" = sanitize ]; then
    # The same tests against the sanitized module; the interpreter itself is
    # not instrumented, so the sanitizer's runtime is loaded ahead of it.
    echo "==== python (sanitize) ===="
    LD_PRELOAD="$(clang -print-file-name=libclang_rt.asan-x86_64.so)" ASAN_OPTIONS=detect_leaks=0 \
      TARNWICK_PY_SANITIZED=1 PYTHONPATH="$PWD/build/sanitize/python" \
      /usr/bin/python3 -m pytest -q -p no:cacheprovider python/tests
  fi
done
echo "==== aarch64 (cross build, tests under qemu-aarch64) ===="
# Release with tests, built by Debian's cross compiler; ctest runs every test
# program under qemu-user (CMake's cross-compiling emulator) except those
# labelled slow.
if command -v aarch64-linux-gnu-g++ >/dev/null 2>&1 && command -v qemu-aarch64 >/dev/null 2>&1; then
  cmake --preset aarch64
  cmake --build --preset aarch64 -j "$jobs"
  ctest --preset aarch64 -j "$jobs"
  # The arm64 Debian packages: built, checked, and their tool run from them.
  bash scripts/package-aarch64.sh
else
  echo "aarch64: skipped (aarch64-linux-gnu-g++ or qemu-aarch64 is not installed)"
fi
echo "==== docs ===="
# Fails on an undocumented public name or any other doxygen warning.
cmake --build --preset release --target docs
echo "==== packages ===="
# Debian packages: built, installed with dpkg -i, used, removed (as root).
bash scripts/package.sh
if [ -f scripts/fuzz.sh ]; then
  sh scripts/fuzz.sh
fi
