#!/usr/bin/env bash
# Footprint of the Windows program under Wine on a private Xvfb, each figure
# beside the same figure of bench/minimal_layered.cpp (one bare per-pixel-alpha
# window, built with the same toolchain), so Wine's own share shows:
# - the executables' sizes;
# - the time from starting the program to its first drawn window (Wine maps
#   a layered window once its first image is set): the median of five
#   starts of each, taken in turns, after one start that is not counted;
# - over one idle minute after the start, the wake-ups of the program's
#   user-interface thread, counted by the program itself (TW_WAKEUP_LOG: every
#   message the thread takes from its queue, written at exit) and grouped by
#   kind. An idle widget should wake for Timer3 (every 3 s) and the refresh
#   timer only: no 33 ms animation timer while nothing moves;
# - the resident and the anonymous memory (heap, stacks, buffers: what the
#   program itself holds, not the pages of mapped files) of both processes
#   at the end of that minute, and where each one's memory lies: the largest
#   mappings of /proc/<pid>/smaps by resident size, in <build>/footprint/.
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
minimal=$build/bench/minimal_layered.exe
[[ -f $exe ]] || { echo "footprint: $exe is not built"; exit 1; }
[[ -f $minimal ]] || { echo "footprint: $minimal is not built (target minimal_layered)"; exit 1; }

echo "== size"
for f in "$exe" "$ROOT/build/windows/app/TolvaneWeather.exe" "$ROOT/build/windows64/app/TolvaneWeather.exe" \
  "$minimal"; do
  [[ -f $f ]] && printf '%10d bytes  %s\n' "$(stat -c %s "$f")" "${f#"$ROOT"/}"
done | awk '!seen[$3]++'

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

now_ms() { echo $(($(date +%s%N) / 1000000)); }
# program_pid <exe name>: the Wine process that runs the program itself in
# this prefix. Wine runs each Windows process in a Unix process of its own,
# whose command line it sets to the Windows one, so the program's is the one
# whose first word ends with its name; the wineserver, the services and the
# loader of a `wine` command (taskkill, winepath) have other first words.
# Other Wine sessions on the machine may run the same program: the prefix
# tells ours. Should no first word match (a Wine that keeps the Unix command
# line), the largest of the candidates is taken, and said so.
program_pid() {
  local pid first own="" largest="" largest_rss=-1 rss
  for pid in $(pgrep -f "$1" 2>/dev/null); do
    [[ $(readlink "/proc/$pid/exe" 2>/dev/null) == *wine* ]] || continue
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" || continue
    # A copy the program started to look up the proxy settings is not it.
    tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | grep -qxF -- --system-proxy-lookup && continue
    first=$(tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | head -1)
    if [[ ${first,,} == *"${1,,}" ]]; then
      own=$pid
      break
    fi
    rss=$(memory_kb "$pid" VmRSS)
    if ((${rss:-0} > largest_rss)); then largest=$pid largest_rss=${rss:-0}; fi
  done
  if [[ -z $own && -n $largest ]]; then
    echo "footprint: no process of $1 by its command line; taking the largest candidate" >&2
    own=$largest
  fi
  echo "$own"
}
# memory_kb <pid> <field>: a field of /proc/<pid>/status (VmRSS, RssAnon).
memory_kb() { awk -v f="$2:" '$1 == f {print $2}' "/proc/$1/status" 2>/dev/null; }
# mappings <pid> <file>: resident kB per mapped file (anonymous ones as
# [anon]), largest first.
mappings() {
  awk '/^[0-9a-f]+-[0-9a-f]+ / { name = (NF >= 6 ? $6 : "[anon]") }
       /^Rss:/ { rss[name] += $2 }
       /^Anonymous:/ { anon[name] += $2 }
       END { for (n in rss) printf "%8d kB resident %8d kB anonymous  %s\n", rss[n], anon[n], n }' \
    "/proc/$1/smaps" 2>/dev/null | sort -k1,1nr >"$2"
}
# close <exe name> <pid>: a close request, as the system sends one, then its end.
close() {
  "$TW_WINE" taskkill /IM "$1" >>"$out/wine.log" 2>&1
  for _ in $(seq 80); do kill -0 "$2" 2>/dev/null || return 0; sleep 0.25; done
}
# first_frame <exe> <window name>: milliseconds from the start to the window's mapping.
first_frame() {
  local started ms
  started=$(now_ms)
  "$TW_WINE" "$1" >>"$out/wine.log" 2>&1 &
  local pid=$!
  until xdotool search --onlyvisible --name "^$2\$" >/dev/null 2>&1; do
    if (($(now_ms) - started > 60000)); then
      echo "footprint: $2 never showed" >&2
      close "$(basename "$1")" "$pid"
      return 1
    fi
    sleep 0.01
  done
  ms=$(($(now_ms) - started))
  close "$(basename "$1")" "$pid"
  echo "$ms"
}
median() { printf '%s\n' "$@" | sort -n | sed -n "$(((${#@} + 1) / 2))p"; }

echo "== start to the first drawn window (median of 5)"
# One start first that is not counted: Wine's first process in a fresh
# prefix starts its services.
first_frame "$minimal" MinimalLayered >/dev/null || exit 1
program_ms=() minimal_ms=()
for _ in 1 2 3 4 5; do
  minimal_ms+=("$(first_frame "$minimal" MinimalLayered)") || exit 1
  program_ms+=("$(first_frame "$exe" FormMain)") || exit 1
done
program_start=$(median "${program_ms[@]}")
minimal_start=$(median "${minimal_ms[@]}")
printf '%6d ms  TolvaneWeather.exe (%s)\n' "$program_start" "${program_ms[*]}"
printf '%6d ms  minimal_layered.exe (%s)\n' "$minimal_start" "${minimal_ms[*]}"

# The idle minute: both programs side by side, the pointer away from them.
"$TW_WINE" "$minimal" >>"$out/wine.log" 2>&1 &
minimal_pid=$!
command -v xdotool >/dev/null && xdotool mousemove 0 0
log=$out/wakeups.txt
TW_WAKEUP_LOG=$("$TW_WINE" winepath -w "$log" 2>/dev/null | tr -d '\r') \
  "$TW_WINE" "$exe" >>"$out/wine.log" 2>&1 &
app=$!
# A fresh Wine server believes the pointer at the screen's centre (on the
# widget) until X reports a movement: one, once the widget is there (on a
# busy machine that can take a while).
for _ in $(seq 600); do
  xdotool search --onlyvisible --name '^FormMain$' >/dev/null 2>&1 && break
  sleep 0.1
done
sleep 1
xdotool mousemove 2 2 sleep 0.1 mousemove 0 0
# The program's clock starts a few seconds after this one (Wine starts
# first), so the measured minute ends before the close.
sleep $((settle + seconds + 1))
pid=$(program_pid TolvaneWeather.exe)
minimal_pid_wine=$(program_pid minimal_layered.exe)
rss="" anon="" minimal_rss="" minimal_anon=""
if [[ -n $pid ]]; then
  rss=$(memory_kb "$pid" VmRSS) anon=$(memory_kb "$pid" RssAnon)
  mappings "$pid" "$out/TolvaneWeather.mappings.txt"
fi
if [[ -n $minimal_pid_wine ]]; then
  minimal_rss=$(memory_kb "$minimal_pid_wine" VmRSS) minimal_anon=$(memory_kb "$minimal_pid_wine" RssAnon)
  mappings "$minimal_pid_wine" "$out/minimal_layered.mappings.txt"
fi
close TolvaneWeather.exe "$app"
close minimal_layered.exe "$minimal_pid"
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
echo "== memory at the end (each a Wine process, its loader included): resident, anonymous"
printf '%8s kB %8s kB  TolvaneWeather.exe (pid %s)\n' "${rss:-?}" "${anon:-?}" "${pid:-?}"
printf '%8s kB %8s kB  minimal_layered.exe (pid %s)\n' "${minimal_rss:-?}" "${minimal_anon:-?}" "${minimal_pid_wine:-?}"
echo "== ratios, TolvaneWeather.exe / minimal_layered.exe"
awk -v a="$program_start" -v b="$minimal_start" 'BEGIN { printf "%8.2f  start to the first drawn window\n", a / b }'
[[ -n $rss && -n $minimal_rss ]] &&
  awk -v a="$rss" -v b="$minimal_rss" 'BEGIN { printf "%8.2f  resident memory after the idle minute (target 1.3)\n", a / b }'
[[ -n $anon && -n $minimal_anon ]] &&
  awk -v a="$anon" -v b="$minimal_anon" 'BEGIN { printf "%8.2f  anonymous memory after the idle minute (target 2)\n", a / b }'
echo "where it lies: ${out#"$ROOT"/}/{TolvaneWeather,minimal_layered}.mappings.txt"
echo "log: ${log#"$ROOT"/}"
