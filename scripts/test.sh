#!/bin/sh
# Builds and runs the whole test suite in every configuration:
#   release         GCC, Release
#   sanitize        Clang with AddressSanitizer and UndefinedBehaviorSanitizer
#   emulate-avx512  GCC, Release, the icelake kernel on the portable AVX-512 layer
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
done
echo "==== docs ===="
# Fails on an undocumented public name or any other doxygen warning.
cmake --build --preset release --target docs
echo "==== packages ===="
# Debian packages: built, installed with dpkg -i, used, removed (as root).
bash scripts/package.sh
if [ -f scripts/fuzz.sh ]; then
  sh scripts/fuzz.sh
fi
