#!/usr/bin/env bash
# The fuzz targets of the readers of outside data (fuzz/), each for a short
# while over its seed corpus, so that they keep building and nothing shallow
# slips in; tools/fuzz.sh runs every fuzz target for longer.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
targets=()
for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
bash tools/fuzz.sh --seconds 15 --jobs 2 "${targets[@]}"
