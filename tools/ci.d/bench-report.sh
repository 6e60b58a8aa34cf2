#!/usr/bin/env bash
# Short run of the report benchmark (the full run: build/default/bin/bench_report,
# 10,000 master rows).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
build/default/bin/bench_report --rows=2000 --benchmark_min_time=0.01
