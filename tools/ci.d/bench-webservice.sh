#!/usr/bin/env bash
# Short run of the web-service benchmark (decoding and encoding large messages),
# so that it keeps building and running; the figures of a real run need the
# default minimum time.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
${QEV_BUILD_DIR:-build/default}/bin/bench_webservice --benchmark_min_time=0.01
