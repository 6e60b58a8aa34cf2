#!/usr/bin/env bash
# Runs tools/run.sh on a virtual 1280x800 screen, waits until Qevtrak's main
# window is up and has had time to draw the map, saves a picture of the whole
# screen and stops everything again.
#
#   bash tools/screenshot.sh [picture.png]    (default: shot.png)
#
# QEV_BUILD_DIR is passed on to run.sh; QEV_SCREENSHOT_SETTLE is the pause in
# seconds between the window's appearance and the picture (default 20);
# QEV_SCREENSHOT_TIMEOUT the longest wait in seconds for the window, the
# build included (default 3600).
set -euo pipefail

if [ -z "${QEV_SCREENSHOT_INSIDE:-}" ]; then
  out="$(realpath -m "${1:-shot.png}")"
  here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  bash "$here/tools/install-deps.sh"
  export QEV_SCREENSHOT_INSIDE=1
  exec xvfb-run -a -s "-screen 0 1280x800x24" bash "$(realpath "${BASH_SOURCE[0]}")" "$out"
fi

out="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
settle="${QEV_SCREENSHOT_SETTLE:-20}"
timeout="${QEV_SCREENSHOT_TIMEOUT:-3600}"

bash "$here/tools/run.sh" &
run_pid=$!
trap 'kill "$run_pid" 2>/dev/null || true; wait "$run_pid" 2>/dev/null || true' EXIT

# The main window: a top-level window titled "Qevtrak" wider than the login.
main_window_shown() {
  xwininfo -root -tree 2>/dev/null | grep -E '"Qevtrak( - [^"]*)?":' |
    grep -oE '[0-9]+x[0-9]+\+' | awk -Fx '$1 >= 600 { found = 1 } END { exit !found }'
}

start=$SECONDS
until main_window_shown; do
  if ! kill -0 "$run_pid" 2>/dev/null; then
    echo "screenshot.sh: run.sh ended before the main window showed" >&2
    exit 1
  fi
  if [ $((SECONDS - start)) -ge "$timeout" ]; then
    echo "screenshot.sh: no main window after ${timeout}s" >&2
    exit 1
  fi
  sleep 1
done
sleep "$settle"
import -window root "$out"
echo "Picture of the screen: $out"
