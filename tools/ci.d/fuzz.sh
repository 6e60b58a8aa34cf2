#!/usr/bin/env bash
# Builds the whole fuzz preset (every library instrumented, the program and
# the companion library included, so that none of them stops building with
# clang's sanitizers) and runs four targets for about a minute each over its
# seed corpus in fuzz/corpus/<target>: the script compiler, the report
# design-text reader, the prepared-report reader and the shared-application
# region readers. The other fuzz targets run in fuzz-readers.sh.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
run() { # target max_len
  local work
  work="$(mktemp -d)"
  build/fuzz/bin/"$1" -max_total_time=60 -max_len="$2" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$work" "fuzz/corpus/$1"
  rm -rf "$work"
}
run fuzz_script_compiler 4096
run fuzz_report_design 8192
run fuzz_report_prepared 8192
run fuzz_interapp_region 8192
