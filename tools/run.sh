#!/usr/bin/env bash
# Installs what is missing, builds Qevtrak and the stand-in fleet service,
# starts the stand-in with 200 demo vehicles on a free loopback port and opens
# Qevtrak logged in to it. Closing Qevtrak, Ctrl+C or a TERM to this script
# stops Qevtrak, the stand-in and the virtual display it may have started.
# QEV_SHOW_LOGIN=1 shows the login window instead of logging in by itself.
#
# The run keeps its own settings (in <build>/run/config), so the settings of a
# real installation are left alone, and the stand-in's data in
# <build>/run/standin.db, so what the user changed is there on the next run. QEV_BUILD_DIR names another build folder
# (default: build/default, the default preset's).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

build="${QEV_BUILD_DIR:-build/default}"

bash tools/install-deps.sh
if [ "$build" = build/default ]; then
  cmake --preset default
  cmake --build --preset default --target qevtrak_app qevtrak-standin
else
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build "$build" --target qevtrak_app qevtrak-standin
fi
build="$(cd "$build" && pwd)"

run="$build/run"
mkdir -p "$run"
standin_pid="" app_pid="" xvfb_pid="" wm_pid=""
# Ends a process and waits for it: TERM, then KILL after $2 seconds (5 by
# default). On TERM Qevtrak closes as on "Salir", so the next run finds no
# handle, running marker or message endpoint of it left behind.
stop() {
  local pid="$1" grace="${2:-5}"
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null || return 0
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq $((grace * 10))); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
# Whatever ends the run (Qevtrak closed, Ctrl+C, a TERM to this script, the
# terminal closed), Qevtrak, the window manager, the virtual display and the
# stand-in go with it; Qevtrak first, while the display and the stand-in it
# closes against are still there.
cleanup() {
  trap - INT TERM HUP
  stop "$app_pid" 20
  stop "$wm_pid"
  stop "$xvfb_pid"
  stop "$standin_pid"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# The stand-in picks a free port and prints its address first. Its data live
# in $run/standin.db and are used again by the next run: the demo fleet is
# made only when that file is new (delete it to start afresh).
"$build/bin/qevtrak-standin" --demo 200 --port 0 --db "$run/standin.db" \
  >"$run/standin.out" 2>"$run/standin.err" &
standin_pid=$!
# Waits up to 10 s for a started process (pid $1) to print what `$2` reads;
# prints it, or says what did not start ($3) with its errors (file $4) and ends.
await_start() {
  local value=""
  for _ in $(seq 100); do
    value="$($2)"
    [ -n "$value" ] && break
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$value" ]; then
    echo "run.sh: $3 did not start:" >&2
    cat "$4" >&2
    exit 1
  fi
  printf '%s' "$value"
}
standin_address() { sed -n 's/^address: //p' "$run/standin.out"; }
address="$(await_start "$standin_pid" standin_address "the stand-in fleet service" "$run/standin.err")" || exit 1
field() { sed -n "s/^$1: //p" "$run/standin.out"; }
user="$(field user)" password="$(field password)" database="$(field database)"
echo "Stand-in fleet service at $address (user $user, password $password, database $database)"

# The settings store (format in platform/SettingsStore.h): the stand-in's
# address, and stored credentials, with which the login logs in by itself.
# Only the values the run owns are written: what the user set in the program
# (the refresh interval, the map's options, ...) stays for the next run.
export XDG_CONFIG_HOME="$run/config"
# QEV_SHOW_LOGIN=1 leaves the password out, so the login window waits for it.
stored_password="$password"
[ "${QEV_SHOW_LOGIN:-0}" != 1 ] || stored_password=""
# The address search and the support service are the stand-in's too.
bash tools/store-settings.sh "$XDG_CONFIG_HOME/qev/qevtrak.conf" \
  ServerIP "$address" loginname "$user" password "$stored_password" database "$database" \
  addressSearchURL "http://$address" \
  supportServiceURL "http://$address/WSTixLicenses/WSUserReportLog.asmx"

# Messaging between Qevtrak's processes lives in the runtime folder.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR="$run/runtime"
  mkdir -p "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
fi

# The map page's browser refuses to run as root inside its sandbox.
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1

# Without a display, a virtual one of our own (so that stopping the run can
# end it) with a window manager, which places and maximises the windows.
if [ -z "${DISPLAY:-}" ]; then
  rm -f "$run/xvfb.display"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$run/xvfb.display" >"$run/xvfb.err" 2>&1 &
  xvfb_pid=$!
  xvfb_number() { tr -dc '0-9' <"$run/xvfb.display" 2>/dev/null || true; }
  display="$(await_start "$xvfb_pid" xvfb_number "the virtual display" "$run/xvfb.err")" || exit 1
  export DISPLAY=":$display"
  if command -v openbox >/dev/null 2>&1; then
    openbox --sm-disable >"$run/openbox.err" 2>&1 &
    wm_pid=$!
  fi
fi

# On any display, the virtual one above or one of the user's own: the map
# page's browser draws in software rather than trying the GPU and filling the
# console with its failures, and keeps its settings dump to itself. Each can
# be overridden from the environment.
export QTWEBENGINE_CHROMIUM_FLAGS="${QTWEBENGINE_CHROMIUM_FLAGS:---disable-gpu}"
export LIBGL_ALWAYS_SOFTWARE="${LIBGL_ALWAYS_SOFTWARE:-1}"
export QT_LOGGING_RULES="${QT_LOGGING_RULES:-qt.webenginecontext.info=false}"

"$build/bin/Qevtrak" &
app_pid=$!
# wait returns early when a signal arrives; the traps then end the run.
wait "$app_pid"
