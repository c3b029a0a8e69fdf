#!/usr/bin/env bash
# Footprint of the Windows program: the executable's size, and over one idle
# minute after the start the wake-ups of its user-interface thread, counted by
# the program itself (TW_WAKEUP_LOG: every message the thread takes from its
# queue, written at exit) and grouped by kind. An idle widget should wake for
# Timer3 (every 3 s) and the refresh timer only: no 33 ms animation timer
# while nothing moves. Also the resident memory of the process at the end.
#
#   bench/footprint.sh [seconds]     (default 60; after 10 s of settling)
#
# TW_FOOTPRINT_BUILD picks the Windows build folder (default: the one Wine runs here).
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
seconds=${1:-60}
settle=10

if /usr/lib/wine/wine --version >/dev/null 2>&1; then
  default_build=build/windows TW_WINE=/usr/lib/wine/wine TW_WINESERVER=/usr/lib/wine/wineserver WINEARCH=win32
else
  default_build=build/windows64 TW_WINE=/usr/lib/wine/wine64 TW_WINESERVER=/usr/lib/wine/wineserver64 WINEARCH=win64
fi
build=$ROOT/${TW_FOOTPRINT_BUILD:-$default_build}
exe=$build/app/TolvaneWeather.exe
[[ -f $exe ]] || { echo "footprint: $exe is not built"; exit 1; }

echo "== size"
for f in "$exe" "$ROOT/build/windows/app/TolvaneWeather.exe"; do
  [[ -f $f ]] && printf '%10d bytes  %s\n' "$(stat -c %s "$f")" "${f#"$ROOT"/}"
done

out=$build/footprint
rm -rf "$out"
mkdir -p "$out"
display=""
for n in $(seq 141 190); do
  if [[ ! -e /tmp/.X$n-lock && ! -e /tmp/.X11-unix/X$n ]]; then display=$n; break; fi
done
[[ -n $display ]] || { echo "footprint: no free X display"; exit 1; }
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
xvfb=$!
export DISPLAY=":$display" WINEPREFIX=$out/wineprefix WINEARCH WINEDEBUG=-all LANG=zh_CN.UTF-8
cleanup() {
  "$TW_WINESERVER" -k 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done
"$TW_WINE" wineboot -i >>"$out/wine.log" 2>&1
"$TW_WINESERVER" -w
# The pointer off the widget, so that no hover starts the strip's fade-in.
command -v xdotool >/dev/null && xdotool mousemove 0 0

log=$out/wakeups.txt
TW_WAKEUP_LOG=$("$TW_WINE" winepath -w "$log" 2>/dev/null | tr -d '\r') \
  "$TW_WINE" "$exe" >>"$out/wine.log" 2>&1 &
app=$!
# A fresh Wine server believes the pointer at the screen's centre (on the
# widget) until X reports a movement.
sleep 4
command -v xdotool >/dev/null && xdotool mousemove 2 2 sleep 0.1 mousemove 0 0
# The program's clock starts a few seconds after this one (Wine starts
# first), so the measured minute ends before the close.
sleep $((settle + seconds + 1))
rss=$(for pid in $(pgrep -f 'TolvaneWeather.exe' 2>/dev/null); do
  [[ $(readlink "/proc/$pid/exe" 2>/dev/null) == *wine* ]] && awk '/VmRSS/ {print $2}' "/proc/$pid/status"
done | sort -n | tail -1)
# A close request, as the system sends one: the program writes its log as it ends.
"$TW_WINE" taskkill /IM TolvaneWeather.exe >>"$out/wine.log" 2>&1
for _ in $(seq 80); do kill -0 "$app" 2>/dev/null || break; sleep 0.25; done
[[ -s $log ]] || { echo "footprint: the program wrote no wake-up log"; exit 1; }

echo "== wake-ups of the user-interface thread from ${settle} s to $((settle + seconds)) s after the start"
awk -v from=$((settle * 1000)) -v to=$(((settle + seconds) * 1000)) '
  $1 >= from && $1 < to {
    total++
    kind = ($2 == "0x0113" ? "WM_TIMER id " $3 : "message " $2) " to " $4 " " $5
    n[kind]++
    if (kind in last) gap[kind] += $1 - last[kind]
    last[kind] = $1
  }
  END {
    printf "%6d in all\n", total
    for (k in n) printf "%6d  %s%s\n", n[k], k, (n[k] > 1 ? sprintf(" (every %.0f ms)", gap[k] / (n[k] - 1)) : "")
  }' "$log" | sort -k1,1nr
echo "== resident memory at the end: ${rss:-?} kB (the Wine process, its loader included)"
echo "log: ${log#"$ROOT"/}"
