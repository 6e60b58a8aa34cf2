#!/usr/bin/env bash
# Short run of the start-up benchmark (1,000 vehicles, one start), so that it
# keeps building and running; the full run is build/default/bin/bench_startup
# (1,000 and 10,000 vehicles, three starts each).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} \
  ${QEV_BUILD_DIR:-build/default}/bin/bench_startup --vehicles=1000 --iterations=1
