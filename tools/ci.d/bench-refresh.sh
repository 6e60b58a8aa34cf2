#!/usr/bin/env bash
# Short run of the positions-refresh benchmark (1,000 vehicles, one refresh),
# so that it keeps building and running; the full run is
# build/default/bin/bench_refresh (10,000 vehicles, five refreshes).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} \
  ${QEV_BUILD_DIR:-build/default}/bin/bench_refresh --vehicles=1000 --iterations=1
