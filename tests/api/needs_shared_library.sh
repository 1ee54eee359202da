#!/bin/sh
# Fails for each program given that does not load libtarnwick.so (it would
# have been linked against the library's objects, where a missing export
# goes unnoticed).
if ! command -v readelf >/dev/null 2>&1; then
  echo "skipped: readelf not installed"; exit 0
fi
status=0
for program in "$@"; do
  if readelf -d "$program" | grep -q 'NEEDED.*\[libtarnwick\.so'; then
    echo "$(basename "$program"): loads libtarnwick.so"
  else
    echo "$(basename "$program"): does not load libtarnwick.so"
    status=1
  fi
done
exit $status
