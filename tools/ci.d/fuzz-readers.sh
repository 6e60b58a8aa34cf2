#!/usr/bin/env bash
# The fuzz targets of the readers of outside data (fuzz/), each for a short
# while over its seed corpus, so that they keep building and nothing shallow
# slips in; tools/fuzz.sh runs every fuzz target for longer. The four that
# fuzz.sh runs for a minute each are left out here.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
targets=()
for dir in fuzz/corpus/*/; do
  target="$(basename "$dir")"
  case "$target" in
    fuzz_script_compiler | fuzz_report_design | fuzz_report_prepared | fuzz_interapp_region) ;;
    *) targets+=("$target") ;;
  esac
done
bash tools/fuzz.sh --seconds 15 --jobs 2 "${targets[@]}"
