#!/usr/bin/env bash
# Short run of the script engine benchmark against Lua (the full run:
# build/default/bin/bench_script).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
build/default/bin/bench_script --short
