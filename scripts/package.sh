#!/bin/bash
# Builds the Debian packages (the `package` preset: Release, prefix /usr),
# checks what each one holds, installs them with dpkg -i, builds and runs the
# consumer project of tests/package against the installed files (through
# find_package and through pkg-config), runs the installed tool and, when its
# package was built, imports the Python module; then removes the packages
# with dpkg -r. Needs root: anyone else gets a message and exit status 0.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
  echo "package test skipped: installing packages needs root"
  exit 0
fi
if ! command -v dpkg >/dev/null 2>&1; then
  echo "package test skipped: not a Debian system (no dpkg)"
  exit 0
fi

jobs=$(nproc 2>/dev/null || echo 2)
build=build/package
cmake --preset package
cmake --build --preset package -j "$jobs"
rm -rf "$build/packages"
(cd "$build" && cpack -G DEB)

version=$(sed -n 's/^#define TARNWICK_VERSION "\(.*\)"$/\1/p' "$build/include/tarnwick/version.h")
major=${version%%.*}
lib_package="libtarnwick$major"
packages=("$lib_package" libtarnwick-dev tarnwick)
if compgen -G "$build/packages/python3-tarnwick_*.deb" >/dev/null; then
  packages+=(python3-tarnwick)
fi

fail() {
  echo "package test FAILED: $*" >&2
  exit 1
}

# Never replace or remove packages of these names that were there before.
for p in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    echo "package test skipped: $p is already installed on this machine (dpkg -r it first)"
    exit 0
  fi
done

debs=()
for p in "${packages[@]}"; do
  deb=$(compgen -G "$build/packages/${p}_${version}-*_*.deb" | head -n 1 || true)
  [ -n "$deb" ] || fail "no package $p $version in $build/packages"
  debs+=("$deb")
done

# ---- What each package holds ----
contents() { dpkg-deb -c "$1" | awk '{ print $6 }' | sed 's|^\./|/|'; }
holds() {  # holds DEB PATTERN: some path of the package matches
  contents "$1" | grep -q -E "$2" || fail "$(basename "$1") lacks $2"
}
lacks() {
  if contents "$1" | grep -q -E "$2"; then fail "$(basename "$1") holds $2"; fi
}
lib_deb=${debs[0]} dev_deb=${debs[1]} tool_deb=${debs[2]}
holds "$lib_deb" "/libtarnwick\.so\.$major\$"
holds "$lib_deb" "/libtarnwick\.so\.$version\$"
lacks "$lib_deb" "/libtarnwick\.so\$|/include/"
dpkg-deb -I "$lib_deb" shlibs | grep -q "^libtarnwick $major $lib_package" || fail "$lib_package has no shlibs entry"
holds "$dev_deb" "/include/tarnwick/tarnwick\.h\$"
holds "$dev_deb" "/include/tarnwick/version\.h\$"
holds "$dev_deb" "/libtarnwick\.so\$"
holds "$dev_deb" "/cmake/tarnwick/tarnwick-config\.cmake\$"
holds "$dev_deb" "/pkgconfig/tarnwick\.pc\$"
lacks "$dev_deb" "\.so\.[0-9]"
holds "$tool_deb" "^/usr/bin/tarnwick\$"
holds "$tool_deb" "^/usr/share/man/man1/tarnwick\.1"
holds "$tool_deb" "^/usr/share/bash-completion/completions/tarnwick\$"
dpkg-deb -f "$dev_deb" Depends | grep -q "$lib_package (= $version" || fail "libtarnwick-dev does not depend on $lib_package $version"
dpkg-deb -f "$tool_deb" Depends | grep -q "$lib_package (= $version" || fail "tarnwick does not depend on $lib_package $version"
if [ "${#debs[@]}" -gt 3 ]; then
  python_deb=${debs[3]}
  holds "$python_deb" "/dist-packages/tarnwick/__init__\.py\$"
  holds "$python_deb" "/dist-packages/tarnwick/_tarnwick[^/]*\.so\$"
fi

# ---- Install, use, remove ----
work=$(mktemp -d)
installed=0
cleanup() {
  if [ "$installed" -eq 1 ]; then
    dpkg -r "${packages[@]}" >/dev/null || echo "dpkg -r ${packages[*]} failed" >&2
    dpkg --purge "${packages[@]}" >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "installing: ${debs[*]}"
dpkg -i "${debs[@]}"
installed=1

library=$(dpkg -L "$lib_package" | grep -E "/libtarnwick\.so\.$version\$")
soname=$(objdump -p "$library" | awk '$1 == "SONAME" { print $2 }')
[ "$soname" = "libtarnwick.so.$major" ] || fail "SONAME of $library is '$soname', not libtarnwick.so.$major"
ldconfig -p | grep -q "libtarnwick\.so\.$major " || fail "the loader cache does not know libtarnwick.so.$major"

# A consumer that knows nothing of the source tree: the installed headers,
# CMake package and pkg-config file under /usr.
# It builds every example too, against the installed package alone.
cmake -S tests/package/consumer -B "$work/find_package" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DTARNWICK_EXAMPLES_DIR="$PWD/examples" >/dev/null
cmake --build "$work/find_package" >/dev/null || fail "the consumer or an example does not build against the package"
out=$("$work/find_package/consumer") || fail "find_package consumer: $out"
"$work/find_package/example_quick_start" >/dev/null || fail "example quick_start fails against the package"
"$work/find_package/example_parse_file" examples/sample.json >/dev/null || fail "example parse_file fails against the package"
echo "find_package consumer: $out"
case "$out" in *"version=$version"*) ;; *) fail "the installed headers are not version $version" ;; esac
# shellcheck disable=SC2046
g++ -std=c++17 tests/package/consumer/main.cpp $(pkg-config --cflags --libs tarnwick) -o "$work/consumer_pc"
out=$("$work/consumer_pc") || fail "pkg-config consumer: $out"
echo "pkg-config consumer: $out"

tool_version=$(tarnwick --version)
[ "$tool_version" = "tarnwick $version" ] || fail "tarnwick --version says '$tool_version'"
echo "installed tool: $tool_version"
printf '[1, {"a": 2}]' | tarnwick validate || fail "the installed tool rejects valid JSON"
bash -c 'source /usr/share/bash-completion/completions/tarnwick && complete -p tarnwick' >/dev/null ||
  fail "the installed completion does not register"

if [[ " ${packages[*]} " == *" python3-tarnwick "* ]]; then
  # Debian's interpreter, the one the package installs for (another python3
  # may come first on PATH), run from / so that no source or build tree
  # shadows the installed module.
  py_version=$(cd / && /usr/bin/python3 -B -c "import tarnwick; print(getattr(tarnwick, '__version__', ''))") ||
    fail "python3 -c 'import tarnwick' fails"
  if [ -n "$py_version" ] && [ "$py_version" != "$version" ]; then
    fail "the Python module says version $py_version"
  fi
  echo "installed Python module: tarnwick ${py_version:-(no __version__)}"
else
  echo "no python3-tarnwick package built: the Python module is not checked"
fi

dpkg -r "${packages[@]}"
installed=0
# The library's maintainer scripts keep it known to dpkg after removal;
# purging forgets it, leaving the machine as it was.
dpkg --purge "${packages[@]}" >/dev/null 2>&1 || fail "dpkg --purge ${packages[*]} failed"
for gone in /usr/bin/tarnwick "$library" /usr/include/tarnwick/tarnwick.h; do
  [ ! -e "$gone" ] || fail "$gone is still there after dpkg -r"
done
echo "packages built, installed, used and removed: ${packages[*]}"
