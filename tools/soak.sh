#!/usr/bin/env bash
# A soak of the running program against the stand-in fleet service: Qevtrak
# logged in to a demo fleet, refreshing positions every few seconds, while the
# stand-in answers every operation with the next fault mode in turn. Every
# few seconds the main window is sent a window message and must answer it
# (a hung window does not), and the program's memory is sampled. At the end
# it prints the samples and the verdict, stops everything and exits 0 when
# the program lived, answered every probe and its memory stayed flat.
#
#   tools/soak.sh [--minutes N] [--vehicles N] [--refresh SECONDS]
#
# Needs the default build (qevtrak_app, qevtrak-standin, qevtest-msgpeer);
# QEV_BUILD_DIR names another build folder.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

minutes=15 vehicles=200 refresh=5
while [ $# -gt 0 ]; do
  case "$1" in
    --minutes) minutes="$2"; shift 2 ;;
    --vehicles) vehicles="$2"; shift 2 ;;
    --refresh) refresh="$2"; shift 2 ;;
    *) echo "usage: tools/soak.sh [--minutes N] [--vehicles N] [--refresh SECONDS]" >&2; exit 2 ;;
  esac
done

build="$(cd "${QEV_BUILD_DIR:-build/default}" && pwd)"
for exe in Qevtrak qevtrak-standin qevtest-msgpeer; do
  [ -x "$build/bin/$exe" ] || { echo "soak.sh: $build/bin/$exe is missing: build the default preset" >&2; exit 2; }
done

run="$(mktemp -d /tmp/qevtrak-soak.XXXXXX)"
standin_pid="" app_pid=""
cleanup() {
  [ -z "$app_pid" ] || kill "$app_pid" 2>/dev/null || true
  [ -z "$standin_pid" ] || kill "$standin_pid" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

"$build/bin/qevtrak-standin" --demo "$vehicles" --port 0 --tick 1 --message-every 20 \
  >"$run/standin.out" 2>"$run/standin.err" &
standin_pid=$!
address=""
for _ in $(seq 100); do
  address="$(sed -n 's/^address: //p' "$run/standin.out")"
  [ -n "$address" ] && break
  sleep 0.1
done
[ -n "$address" ] || { echo "soak.sh: the stand-in did not start" >&2; cat "$run/standin.err" >&2; exit 1; }
field() { sed -n "s/^$1: //p" "$run/standin.out"; }
control() { curl -s -m 5 -X POST "http://$address/_standin/$1" >/dev/null || true; }

export XDG_CONFIG_HOME="$run/config" XDG_RUNTIME_DIR="$run/runtime"
mkdir -p "$XDG_CONFIG_HOME/qev" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
store="$XDG_CONFIG_HOME/qev/qevtrak.conf"
printf '[SOFTWARE\\qev\\qevtrak]\nServerIP="%s"\nloginname="%s"\npassword="%s"\ndatabase="%s"\nLASTPOSREFRESHTIME=int:%s\n' \
  "$address" "$(field user)" "$(field password)" "$(field database)" "$refresh" >"$store"
chmod 600 "$store"
export QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --disable-software-rasterizer"

"$build/bin/Qevtrak" >"$run/qevtrak.out" 2>&1 &
app_pid=$!

# The main window writes its handle once its initial data is loaded.
handle=""
for _ in $(seq 600); do
  handle="$(sed -n 's/^Handle=int://p' "$store" 2>/dev/null || true)"
  [ -n "$handle" ] && [ "$handle" != 0 ] && break
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$handle" ] || [ "$handle" = 0 ]; then
  echo "soak.sh: the main window did not come up; its output:" >&2
  tail -20 "$run/qevtrak.out" >&2
  exit 1
fi

# The window writes its handle before it loads its lists (with retry boxes on
# failures); faults start once the refresh timer runs, that is once the
# positions were asked for twice (the first load and the first refresh).
asked=0
for _ in $(seq 600); do
  asked=$((asked + $(curl -s -m 5 "http://$address/_standin/requests" |
                       grep -o '"operation":"SearchLastPosition"' | wc -l || true)))
  control "requests/clear"
  [ "$asked" -ge 2 ] && break
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 1
done
if [ "$asked" -lt 2 ]; then
  echo "soak.sh: the positions were never refreshed; its output:" >&2
  tail -20 "$run/qevtrak.out" >&2
  exit 1
fi

rss() { awk '/^VmRSS/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
# The map page's processes descend from the program.
descendants() {
  local child
  for child in $(pgrep -P "$1" 2>/dev/null); do
    echo "$child"
    descendants "$child"
  done
}
page_rss() {
  local total=0 child
  for child in $(descendants "$app_pid"); do total=$((total + $(rss "$child"))); done
  echo "$total"
}

# WM_STORETICKET (WM_USER + 107): the sender waits for the window to answer.
wm_storeticket=$((0x400 + 107))
modes=(http500 error drop truncate malformed html stall:2 noresult none)
start=$(date +%s)
end=$((start + minutes * 60))
samples=() probes=0 missed=0 mode=0 status=0 requests=0 faulted=0
printf '%8s %10s %10s %8s\n' seconds program_kB page_kB probes
while [ "$(date +%s)" -lt "$end" ]; do
  if ! kill -0 "$app_pid" 2>/dev/null; then
    echo "soak.sh: Qevtrak ended during the soak; its output:"
    tail -20 "$run/qevtrak.out"
    status=1
    break
  fi
  # The next fault for the next request, whatever its operation.
  control "fault?op=*&mode=${modes[mode]%%:*}&count=1$([ "${modes[mode]}" = stall:2 ] && echo '&seconds=2')"
  mode=$(((mode + 1) % ${#modes[@]}))
  probes=$((probes + 1))
  if [ "$("$build/bin/qevtest-msgpeer" send "$handle" "$wm_storeticket" 0 0 2>/dev/null)" != 1 ]; then
    missed=$((missed + 1))
    echo "soak.sh: the main window did not answer a message at $(( $(date +%s) - start )) s"
  fi
  elapsed=$(( $(date +%s) - start ))
  if [ $((probes % 10)) -eq 1 ]; then
    kb=$(rss "$app_pid")
    samples+=("$kb")
    printf '%8d %10d %10d %8d\n' "$elapsed" "$kb" "$(page_rss)" "$probes"
  fi
  log="$(curl -s -m 5 "http://$address/_standin/requests" || true)"
  requests=$((requests + $(grep -o '"operation":"[A-Za-z]' <<<"$log" | wc -l || true)))
  faulted=$((faulted + $(grep -o '"fault":"[a-z0-9]' <<<"$log" | wc -l || true)))
  control "requests/clear"
  sleep 1
done

# Flat memory: the last quarter of the samples grows by no more than a fifth
# over the samples taken after the first two minutes.
verdict="no crash, no hang, memory flat"
n=${#samples[@]}
if [ "$n" -ge 8 ]; then
  warm=$((n / 4)) last=$((n - n / 4))
  early=0 late=0
  for i in $(seq "$warm" $((warm + n / 4 - 1))); do early=$((early + samples[i])); done
  for i in $(seq "$last" $((n - 1))); do late=$((late + samples[i])); done
  early=$((early / (n / 4))) late=$((late / (n - last)))
  echo "memory: $early kB after warm-up, $late kB at the end"
  if [ "$late" -gt $((early + early / 5)) ]; then
    verdict="memory grew"
    status=1
  fi
fi
[ "$missed" -eq 0 ] || { verdict="the window missed $missed of $probes probes"; status=1; }
kill -0 "$app_pid" 2>/dev/null || { verdict="Qevtrak ended"; status=1; }
echo "soak: $minutes min, $requests service requests ($faulted with a fault), $probes probes, $missed missed: $verdict"
exit "$status"
