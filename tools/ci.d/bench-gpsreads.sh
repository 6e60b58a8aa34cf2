#!/usr/bin/env bash
# Short run of the GPS-read history benchmark (2,000 reads, one search, real
# page offscreen), so that it keeps building and running; the full run is
# build/default/bin/bench_gpsreads (100,000 reads, three searches).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} \
  ${QEV_BUILD_DIR:-build/default}/bin/bench_gpsreads --reads=2000 --iterations=1
# The stand-in's answer alone (bench_standin_gps_answer, 250,000 reads).
${QEV_BUILD_DIR:-build/default}/bin/bench_standin_gps_answer --reads=2000 --iterations=1
