#!/bin/sh
# Builds the libFuzzer targets with Clang (address and undefined-behaviour
# sanitizers, the icelake kernel on its portable layer so it is fuzzed too)
# and runs each for a bounded time, seeded with the committed corpus.
#
# Any crash, sanitizer report, leak, failed check or slow input (over
# TARNWICK_FUZZ_TIMEOUT seconds) fails the script; the input is left in
# <build>/crashes/<fuzzer>-*. Turn it into a regression test by copying it
# into fuzz/corpus/<fuzzer>/ (ctest replays that folder in every build).
#
# Environment:
#   TARNWICK_FUZZ_SECONDS    seconds per fuzzer (default 60: eight fuzzers
#                            take about eight minutes one after the other)
#   TARNWICK_FUZZ_JOBS       fuzzers run at the same time (default 1)
#   TARNWICK_FUZZ_BUILD_DIR  build directory (default build/fuzz, the preset's)
#   TARNWICK_FUZZ_ONLY       space-separated names to run (default: all)
set -e
cd "$(dirname "$0")/.."
seconds="${TARNWICK_FUZZ_SECONDS:-60}"
jobs="${TARNWICK_FUZZ_JOBS:-1}"
timeout="${TARNWICK_FUZZ_TIMEOUT:-10}"
build="${TARNWICK_FUZZ_BUILD_DIR:-build/fuzz}"
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)"
mkdir -p "$build/crashes" "$build/work" "$build/logs"

# Longest input per fuzzer: the stream fuzzer runs each input with several
# batch sizes down to one byte, the number fuzzer wants short texts, the
# pointer fuzzer walks its document up to sixteen times per input.
max_len() {
  case "$1" in
    stream) echo 4096 ;;
    pointer) echo 4096 ;;
    number) echo 512 ;;
    to_chars|unescape) echo 4096 ;;
    *) echo 65536 ;;
  esac
}

run_one() {
  name="$1"
  work="$build/work/$name"
  mkdir -p "$work"
  seeds="fuzz/corpus/$name"
  log="$build/logs/$name.log"
  if "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -max_len="$(max_len "$name")" \
      -timeout="$timeout" -rss_limit_mb=4096 -print_final_stats=1 \
      -artifact_prefix="$build/crashes/$name-" "$work" $([ -d "$seeds" ] && echo "$seeds") \
      >"$log" 2>&1; then
    echo ok >"$build/logs/$name.status"
  else
    echo failed >"$build/logs/$name.status"
  fi
}

names=""
for fuzzer in "$build"/fuzz/fuzz_*; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer" | sed 's/^fuzz_//')
  case "$name" in *_replay) continue ;; esac
  if [ -n "$TARNWICK_FUZZ_ONLY" ]; then
    case " $TARNWICK_FUZZ_ONLY " in *" $name "*) ;; *) continue ;; esac
  fi
  names="$names $name"
done
[ -n "$names" ] || { echo "no fuzzers built in $build"; exit 1; }

echo "fuzzing for ${seconds}s each, $jobs at a time:$names"
running=0
for name in $names; do
  rm -f "$build/logs/$name.status"
  run_one "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait
    running=0
  fi
done
wait

status=0
printf '%-10s %12s %8s %8s %8s  %s\n' fuzzer executions exec/s cov ft result
for name in $names; do
  log="$build/logs/$name.log"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | sed 's/cov: //')
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -n 1 | sed 's/ft: //')
  result=$(cat "$build/logs/$name.status" 2>/dev/null || echo failed)
  printf '%-10s %12s %8s %8s %8s  %s\n' "$name" "${execs:--}" "${rate:--}" "${cov:--}" "${ft:--}" "$result"
  if [ "$result" != ok ]; then
    status=1
  fi
done
for name in $names; do
  if [ "$(cat "$build/logs/$name.status" 2>/dev/null)" != ok ]; then
    echo "==== fuzzer $name failed; its input is in $build/crashes/:"
    ls "$build/crashes" | grep "^$name-" || true
    tail -n 60 "$build/logs/$name.log"
  fi
done
if [ $status -ne 0 ]; then
  echo "fuzzing found faults"
  exit 1
fi
echo "fuzzing: no fault"
