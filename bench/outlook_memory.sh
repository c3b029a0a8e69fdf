#!/usr/bin/env bash
# Resident memory of the native X11 program and the 24-hour outlook, on a
# private Xvfb with xcompmgr:
# - today's widget (no NextHours.ini) after `seconds` at rest;
# - the widget with a day of next hours (NextHours.ini written for the
#   moment) after `seconds` at rest, its outlook never opened;
# - the same program after its outlook was opened (a click on the grey band)
#   and closed (a press on the widget) ten times, and `seconds` at rest.
# The goal: the second and third within 3 % of the first.
#
#   bench/outlook_memory.sh [seconds]     (default 20)
#
# TW_FOOTPRINT_LINUX_BUILD picks the build folder (default build/linux; the
# native build's program is the same: build/native).
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
seconds=${1:-20}
build=$ROOT/${TW_FOOTPRINT_LINUX_BUILD:-build/linux}
exe=$build/app/linux/tolvane-weather
[[ -x $exe ]] || { echo "outlook_memory: $exe is not built"; exit 1; }
out=$build/outlook-memory
rm -rf "$out"
mkdir -p "$out"

display=""
for n in $(seq 241 290); do
  if [[ ! -e /tmp/.X$n-lock && ! -e /tmp/.X11-unix/X$n ]]; then display=$n; break; fi
done
[[ -n $display ]] || { echo "outlook_memory: no free X display"; exit 1; }
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
xvfb=$!
export DISPLAY=":$display" XDG_CONFIG_HOME=$out/config
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done
xcompmgr >/dev/null 2>&1 &
pids+=($!)
sleep 0.5

# 24 dry hours from the current one and no minute data, GBK.
next_hours() {
  python3 - "$1" <<'EOF'
import sys, time
hour = int(time.time()) // 3600 * 3600
lines = ["[HOURLY]", "count=24"]
for i in range(24):
    lines.append("h%d=%d,%d,10,0,,%s" % (i + 1, hour + 3600 * i, 5 + (i % 7), "多云"))
open(sys.argv[1], "wb").write(("\r\n".join(lines) + "\r\n").encode("gbk"))
EOF
}

rss_of() { awk '/^VmRSS/ {print $2}' /proc/"$1"/status; }

# Starts the program with data folder $1 (nothing listens for its refresh,
# which fails at once); prints "<pid> <window>".
start() {
  mkdir -p "$1/tolvane-weather"
  XDG_DATA_HOME=$1 "$exe" >>"$out/program.log" 2>&1 &
  local pid=$! window="" i
  pids+=("$pid")
  for ((i = 0; i < 500; i++)); do
    window=$(xdotool search --onlyvisible --name '^FormMain$' 2>/dev/null | head -1)
    [[ -n $window ]] && break
    sleep 0.02
  done
  echo "$pid $window"
}

read -r plain window <<<"$(start "$out/plain")"
[[ -n $window ]] || { echo "outlook_memory: no window"; exit 1; }
sleep "$seconds"
rss_plain=$(rss_of "$plain")
kill "$plain"
sleep 1

mkdir -p "$out/hours/tolvane-weather"
next_hours "$out/hours/tolvane-weather/NextHours.ini"
read -r hours window <<<"$(start "$out/hours")"
[[ -n $window ]] || { echo "outlook_memory: no window"; exit 1; }
sleep "$seconds"
rss_closed=$(rss_of "$hours")
eval "$(xdotool getwindowgeometry --shell "$window")"
windows_before=$(xdotool search --onlyvisible --name '' 2>/dev/null | wc -l)
opened=0
for ((k = 0; k < 10; k++)); do
  # The band's left end; then a press on the panel's top closes the flyout.
  xdotool mousemove $((X + 90)) $((Y + 154)) click 1
  sleep 0.5
  now=$(xdotool search --onlyvisible --name '' 2>/dev/null | wc -l)
  ((now > windows_before)) && opened=$((opened + 1))
  xdotool mousemove $((X + 150)) $((Y + 60)) click 1
  sleep 0.5
done
sleep "$seconds"
rss_after=$(rss_of "$hours")

echo "== resident memory (kB) after ${seconds}s at rest"
printf "today's widget, no next hours         %8d\n" "$rss_plain"
printf "with next hours, outlook never opened %8d  (%+.1f %%)\n" "$rss_closed" \
  "$(awk -v a="$rss_closed" -v b="$rss_plain" 'BEGIN {print (a - b) * 100 / b}')"
printf "after opening it %2d times of 10       %8d  (%+.1f %%)\n" "$opened" "$rss_after" \
  "$(awk -v a="$rss_after" -v b="$rss_plain" 'BEGIN {print (a - b) * 100 / b}')"
