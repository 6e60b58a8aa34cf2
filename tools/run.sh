#!/usr/bin/env bash
# Installs what is missing, builds Qevtrak and the stand-in fleet service,
# starts the stand-in with 200 demo vehicles on a free loopback port and opens
# Qevtrak logged in to it. Closing Qevtrak stops the stand-in.
#
# The run keeps its own settings (in <build>/run/config), so the settings of a
# real installation are left alone. QEV_BUILD_DIR names another build folder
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
standin_pid="" app_pid=""
cleanup() {
  [ -z "$app_pid" ] || kill "$app_pid" 2>/dev/null || true
  [ -z "$standin_pid" ] || kill "$standin_pid" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The stand-in picks a free port and prints its address first.
"$build/bin/qevtrak-standin" --demo 200 --port 0 >"$run/standin.out" 2>"$run/standin.err" &
standin_pid=$!
address=""
for _ in $(seq 100); do
  address="$(sed -n 's/^address: //p' "$run/standin.out")"
  [ -n "$address" ] && break
  kill -0 "$standin_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$address" ]; then
  echo "run.sh: the stand-in fleet service did not start:" >&2
  cat "$run/standin.err" >&2
  exit 1
fi
field() { sed -n "s/^$1: //p" "$run/standin.out"; }
user="$(field user)" password="$(field password)" database="$(field database)"
echo "Stand-in fleet service at $address (user $user, password $password, database $database)"

# The settings store (format in platform/SettingsStore.h): the stand-in's
# address, and stored credentials, with which the login logs in by itself.
quoted() { printf '"%s"' "$(printf '%s' "$1" | sed 's/\\/\\\\/g; s/"/\\"/g')"; }
export XDG_CONFIG_HOME="$run/config"
mkdir -p "$XDG_CONFIG_HOME/qev"
store="$XDG_CONFIG_HOME/qev/qevtrak.conf"
printf '[SOFTWARE\\qev\\qevtrak]\nServerIP=%s\nloginname=%s\npassword=%s\ndatabase=%s\n' \
  "$(quoted "$address")" "$(quoted "$user")" "$(quoted "$password")" "$(quoted "$database")" >"$store.tmp"
chmod 600 "$store.tmp"
mv "$store.tmp" "$store"

# Messaging between Qevtrak's processes lives in the runtime folder.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR="$run/runtime"
  mkdir -p "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
fi

# The map page's browser refuses to run as root inside its sandbox.
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1

launch=()
[ -n "${DISPLAY:-}" ] || launch=(xvfb-run -a -s "-screen 0 1280x800x24")
"${launch[@]}" "$build/bin/Qevtrak" &
app_pid=$!
wait "$app_pid"
