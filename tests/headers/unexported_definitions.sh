#!/bin/sh
# Fails when the library defines, out of line, a function or object of its
# public interface without the export marker: such a name links against the
# library's objects but not against the shared library, so a host finds out
# only at link time. Reads the hidden global definitions of the library's
# objects (an archive of them) and reports
#   - any in namespace tarnwick outside the internal and per-kernel
#     namespaces (members of public classes and of their result
#     specializations, free functions; the library keeps its own helpers in
#     tarnwick::internal or in anonymous namespaces), and
#   - any member of an internal class that a public header defines.
# Inline functions and template instantiations are weak, not global, and
# are left alone: every host compiles its own copy of them.
archive="$1"
include_dir="$2"
# The kernels' namespaces, as one alternation (icelake|haswell|...).
kernels=$(printf '%s' "$3" | tr ';' '|')
for tool in readelf c++filt; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool not installed"; exit 0
  fi
done
hidden=$(readelf -sW "$archive" |
  awk '$5 == "GLOBAL" && $6 == "HIDDEN" && $7 != "UND" && ($4 == "FUNC" || $4 == "OBJECT") { print $8 }' |
  sort -u | c++filt)
# Classes defined (not only declared) in the public headers.
classes=$(grep -hoE '^[[:space:]]*(class|struct)[[:space:]]+(TARNWICK_API[[:space:]]+)?[a-z_0-9]+[[:space:]]*(final)?[[:space:]]*(:[^;{]*)?\{' \
  "$include_dir"/tarnwick/*.h |
  sed -E 's/^[[:space:]]*(class|struct)[[:space:]]+(TARNWICK_API[[:space:]]+)?([a-z_0-9]+).*/\3/' | sort -u |
  tr '\n' '|' | sed 's/|$//')
bad=$(printf '%s\n' "$hidden" |
  grep -E '^tarnwick::' |
  grep -v -E "^tarnwick::((lazy::)?internal|$kernels|\\(anonymous namespace\\))::" || true)
bad_internal=$(printf '%s\n' "$hidden" |
  grep -E "^tarnwick::(lazy::)?internal::($classes)::" || true)
if [ -n "$bad$bad_internal" ]; then
  echo "defined out of line in namespace tarnwick, but not exported: mark the declaration"
  echo "TARNWICK_API if it is public, or move it into tarnwick::internal (or an anonymous"
  echo "namespace) if it is the library's own:"
  printf '%s\n' "$bad" "$bad_internal" | sed '/^$/d'
  exit 1
fi
echo "every out-of-line definition of the public interface is exported"
