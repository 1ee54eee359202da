#!/bin/sh
# Runs the kernel probe under qemu-user as processor model $2 and checks that
# kernel $3 becomes active. Exit 77 marks the test as skipped.
probe="$1"; cpu="$2"; expected="$3"; skip_reason="$4"
if [ -n "$skip_reason" ]; then
  echo "skipped: $skip_reason"
  exit 77
fi
if ! command -v qemu-x86_64 >/dev/null 2>&1; then
  echo "skipped: qemu-x86_64 not installed (Debian package qemu-user)"
  exit 77
fi
out=$(qemu-x86_64 -cpu "$cpu" "$probe" 2>&1)
status=$?
echo "$out"
if [ $status -ne 0 ]; then
  echo "probe failed under -cpu $cpu with status $status"
  exit 1
fi
if ! echo "$out" | grep -qx "active=$expected"; then
  echo "expected active=$expected under -cpu $cpu"
  exit 1
fi
exit 0
