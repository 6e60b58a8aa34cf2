#!/usr/bin/env bash
# Short run of the places benchmark (500 places, 2,000 pending tasks, one
# load), so that it keeps building and running; the full run is
# build/default/bin/bench_places (5,000 places, 20,000 pending tasks).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} \
  ${QEV_BUILD_DIR:-build/default}/bin/bench_places --places=500 --tasks=2000 --iterations=1
