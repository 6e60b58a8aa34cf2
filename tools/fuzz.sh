#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with the fuzz preset (clang) and runs
# each over its seed corpus for a while; what a run finds (a crash, a leak, a
# failed check, a time-out) is kept in build/fuzz/findings/<target>/.
#
#   tools/fuzz.sh [--seconds N] [--jobs N] [target...]
#
# --seconds: how long each target runs (default 600); --jobs: how many run at
# once (default 1); targets: fuzz_* names (default: every fuzz target, those
# of fuzz/, each with its seeds in fuzz/corpus/<target>). New inputs that
# reach further are kept in build/fuzz/corpus/<target>/, so that a later
# run starts from them; the seed corpus in the repository is only read. Exits
# non-zero when any target found something.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

seconds=600 jobs=1 targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    fuzz_*) targets+=("$1"); shift ;;
    *) echo "usage: tools/fuzz.sh [--seconds N] [--jobs N] [fuzz_target...]" >&2; exit 2 ;;
  esac
done
for target in "${targets[@]}"; do
  if [ ! -d "fuzz/corpus/$target" ]; then
    echo "tools/fuzz.sh: no seed corpus for $target (fuzz/corpus/$target)" >&2
    exit 2
  fi
done
if [ ${#targets[@]} -eq 0 ]; then
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${targets[@]}"

run_one() {
  local target="$1" work="build/fuzz/corpus/$1" findings="build/fuzz/findings/$1" seeds="fuzz/corpus/$1"
  mkdir -p "$work" "$findings"
  local log="$findings/run.log"
  if build/fuzz/bin/"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$findings/" "$work" "$seeds" >"$log" 2>&1; then
    echo "$target: nothing found ($(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$') runs)"
  else
    echo "$target: FOUND something, see $findings/"
    grep -m1 -E 'ERROR|check failed|SUMMARY' "$log" || true
    return 1
  fi
}

status=0
pids=()
for target in "${targets[@]}"; do
  run_one "$target" &
  pids+=($!)
  if [ ${#pids[@]} -ge "$jobs" ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
exit "$status"
