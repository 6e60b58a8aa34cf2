#!/usr/bin/env bash
# Puts every C++ source of the tree (or the files named) into the format of .clang-format.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
if [ $# -gt 0 ]; then clang-format -i "$@"; else git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format -i; fi
