#!/bin/sh
# Installs the Debian packages that the build, the tests and the benchmarks
# need. Does nothing for packages already present.
set -e
packages="cmake ninja-build g++ gcc clang libclang-rt-14-dev libgtest-dev libgmock-dev libbenchmark-dev \
binutils qemu-user pkg-config python3 rapidjson-dev nlohmann-json3-dev libdouble-conversion-dev libboost-json1.81-dev jq time \
doxygen groff-base dpkg-dev file \
python3-dev python3-pybind11 python3-pytest python3-dask python3-distributed python3-pandas python3-ujson \
python3-rapidjson libpython3.11-testsuite python3-numpy \
gcc-aarch64-linux-gnu g++-aarch64-linux-gnu binutils-aarch64-linux-gnu libc6-dev-arm64-cross libstdc++-12-dev-arm64-cross"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -z "$missing" ]; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages:$missing (run as root, or install them yourself)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y $missing
