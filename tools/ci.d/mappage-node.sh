#!/usr/bin/env bash
# Tests of the map page's own scripts (protocol, marker lists, page wiring)
# under node's test runner.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
node --test mappage/test/
