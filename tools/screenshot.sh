#!/usr/bin/env bash
# Runs tools/run.sh on its virtual 1280x800 screen (with the openbox window
# manager), waits until Qevtrak's main window is up and has had time to draw
# the map, saves a picture of the whole screen and stops everything again.
#
#   bash tools/screenshot.sh [picture.png]    (default: shot.png)
#
# QEV_BUILD_DIR is passed on to run.sh; QEV_SCREENSHOT_SETTLE is the pause in
# seconds between the window's appearance and the picture (default 20);
# QEV_SCREENSHOT_TIMEOUT the longest wait in seconds for the window, the
# build included (default 3600).
set -euo pipefail

out="$(realpath -m "${1:-shot.png}")"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QEV_BUILD_DIR:-build/default}"
settle="${QEV_SCREENSHOT_SETTLE:-20}"
timeout="${QEV_SCREENSHOT_TIMEOUT:-3600}"
displayfile="$(cd "$here" && realpath -m "$build")/run/xvfb.display"
rm -f "$displayfile"

# run.sh starts a display of its own when there is none.
env -u DISPLAY bash "$here/tools/run.sh" &
run_pid=$!
trap 'kill -TERM "$run_pid" 2>/dev/null || true; wait "$run_pid" 2>/dev/null || true' EXIT

# The main window: a top-level window titled "Qevtrak" wider than the login.
main_window_shown() {
  [ -s "$displayfile" ] || return 1
  DISPLAY=":$(tr -dc '0-9' <"$displayfile")" xwininfo -root -tree 2>/dev/null |
    grep -E '"Qevtrak( - [^"]*)?":' |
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
DISPLAY=":$(tr -dc '0-9' <"$displayfile")" import -window root "$out"
echo "Picture of the screen: $out"
