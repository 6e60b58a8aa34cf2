#!/usr/bin/env bash
# Short run of the web-service benchmarks (decoding and encoding large
# messages; the memory that decoding a large answer takes), so that they keep
# building and running; the figures of a real run need the default minimum
# time, and bench_decode_memory without options (50,000 and 1,000,000 vehicles;
# at 50,000 also received over HTTP).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
${QEV_BUILD_DIR:-build/default}/bin/bench_webservice --benchmark_min_time=0.01
${QEV_BUILD_DIR:-build/default}/bin/bench_decode_memory --vehicles=1000
${QEV_BUILD_DIR:-build/default}/bin/bench_decode_memory --vehicles=1000 --http
