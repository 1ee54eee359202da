#!/bin/sh
# Builds the libFuzzer targets with Clang (address and undefined-behaviour
# sanitizers, the icelake kernel on its portable layer so it is fuzzed too)
# and runs each for a bounded time, seeded with the committed corpus. A crash
# fails the script; its input is left in build/fuzz/crashes/.
set -e
cd "$(dirname "$0")/.."
seconds="${TARNWICK_FUZZ_SECONDS:-60}"
cmake --preset fuzz
cmake --build --preset fuzz -j "$(nproc 2>/dev/null || echo 2)"
mkdir -p build/fuzz/crashes build/fuzz/work
status=0
for fuzzer in build/fuzz/fuzz/fuzz_*; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer" | sed 's/^fuzz_//')
  work="build/fuzz/work/$name"
  mkdir -p "$work"
  seeds="fuzz/corpus/$name"
  echo "==== fuzz $name for ${seconds}s ===="
  if ! "$fuzzer" -max_total_time="$seconds" -max_len=65536 -timeout=30 -rss_limit_mb=4096 \
      -print_final_stats=1 -artifact_prefix="build/fuzz/crashes/$name-" \
      "$work" $( [ -d "$seeds" ] && echo "$seeds" ) 2>"build/fuzz/$name.log"; then
    echo "fuzzer $name failed:"
    tail -n 60 "build/fuzz/$name.log"
    status=1
  else
    grep -E '^stat::(number_of_executed_units|new_units_added)|cov: ' "build/fuzz/$name.log" | tail -n 3
  fi
done
if [ $status -ne 0 ]; then
  echo "fuzzing found crashes"
  exit 1
fi
echo "fuzzing: no crash"
