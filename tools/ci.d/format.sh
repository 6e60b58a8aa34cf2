#!/usr/bin/env bash
# Every C++ source of the tree is in the one format of .clang-format; a file
# that is not fails the run and names itself. `bash tools/format.sh` fixes them.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
