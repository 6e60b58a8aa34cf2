#!/usr/bin/env bash
# Short run of the positions-refresh benchmark (1,000 vehicles, one refresh),
# with the recording page and the stand-in in the program, and with the real
# map page and the stand-in in a process of its own, so that both keep
# building and running; the full runs are build/default/bin/bench_refresh and
# bench_refresh --real-page [--standin-process] (10,000 vehicles, five
# refreshes; --standin-process for the program's own memory); also the
# stand-in's answer alone (bench_standin_answer, 10,000 vehicles).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
${QEV_BUILD_DIR:-build/default}/bin/bench_refresh --vehicles=1000 --iterations=1
${QEV_BUILD_DIR:-build/default}/bin/bench_refresh --vehicles=1000 --iterations=1 --real-page --standin-process
${QEV_BUILD_DIR:-build/default}/bin/bench_standin_answer --vehicles=1000 --iterations=1
