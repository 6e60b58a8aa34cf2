#!/usr/bin/env bash
# Builds the tsan preset (ThreadSanitizer) and runs the tests of the code that
# works on threads; the preset's description and tools/tsan.supp say which and
# why. A race or a lock-order report fails the test that made it.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
cmake --preset tsan >/dev/null
cmake --build --preset tsan
ctest --preset tsan
