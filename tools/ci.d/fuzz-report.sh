#!/usr/bin/env bash
# Builds the design-text reader's fuzzer with the fuzz preset and runs it for
# about a minute over the seed corpus kept in the repository.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzz_report_design
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
build/fuzz/bin/fuzz_report_design -max_total_time=60 -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$work" platform/report/fuzz/corpus
