#!/usr/bin/env bash
# Short run of the script engine benchmark against Lua (the full run uses
# N=10000000: build/default/bin/bench_script).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
build/default/bin/bench_script --n=200000 --benchmark_min_time=0.01
