#!/usr/bin/env bash
# Installs what is missing, configures, builds every target and runs every test.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash tools/install-deps.sh
cmake --preset default
cmake --build --preset default
export QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1
# Short runs of the benchmarks, the fuzzers and the page's own tests, so they
# keep building and running.
for step in tools/ci.d/*.sh; do
  [ -e "$step" ] || continue
  echo "== $step"
  bash "$step"
done
# Every test, last, so that its summary closes the run.
ctest --preset default
