#!/usr/bin/env bash
# Short run of the report data pipeline benchmark (the full run:
# build/default/bin/bench_reports, 100,000 rows).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
build/default/bin/bench_reports --rows=5000 --benchmark_min_time=0.01
