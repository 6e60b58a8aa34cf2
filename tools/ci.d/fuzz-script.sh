#!/usr/bin/env bash
# Builds the script compiler's fuzzer with the fuzz preset and runs it for
# about a minute over the seed corpus kept in the repository.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzz_script_compiler
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
build/fuzz/bin/fuzz_script_compiler -max_total_time=60 -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$work" platform/script/fuzz/corpus
