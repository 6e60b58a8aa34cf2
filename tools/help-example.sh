#!/usr/bin/env bash
# Makes the picture that the connection-error help shows ("servidor_1.jpg"):
# a screenshot of our example information window, drawn off-screen by
# qev_helpexample. The build runs it; run it by hand to look at the picture:
#
#   bash tools/help-example.sh <qev_helpexample program> [picture.jpg]
set -euo pipefail
program="$1"
out="${2:-servidor_1.jpg}"
QT_QPA_PLATFORM=offscreen "$program" "$out"
