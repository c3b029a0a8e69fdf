#!/usr/bin/env bash
# Footprint of the native X11 program beside two yardsticks, on a private
# Xvfb with xcompmgr: bench/minimal_xcb.c (one bare ARGB xcb window, the
# least an X11 widget can be) and bench/minimal_xcb_text.c (that window with
# one line of Chinese drawn by FreeType from the widget's Chinese font file,
# the least a widget that shows Chinese text can be):
# - the executables' sizes;
# - start-up: the time from starting each to its window being mapped (seen
#   by polling xwininfo every 10 ms), the median of five starts of each,
#   taken in turns, after one start that is not counted;
# - the program's wake-ups while idle: its voluntary context switches over
#   `seconds` (the idle widget should wake for its own timers only: Timer3
#   every 3 s);
# - resident and proportional memory (VmRSS, Pss from smaps_rollup) after
#   those `seconds` of idling, the program's against the text yardstick
#   (the goal: resident at most 1.5 times it, PSS at most 3 MB), and the
#   program's largest mappings.
#
#   bench/linux_footprint.sh [seconds]     (default 60)
#
# TW_FOOTPRINT_LINUX_BUILD picks the build folder (default build/linux).
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
seconds=${1:-60}
settle=5
build=$ROOT/${TW_FOOTPRINT_LINUX_BUILD:-build/linux}
exe=$build/app/linux/tolvane-weather
[[ -x $exe ]] || { echo "linux_footprint: $exe is not built (preset linux)"; exit 1; }
out=$build/footprint-linux
rm -rf "$out"
mkdir -p "$out"
minimal=$out/minimal_xcb
cc -O2 -o "$minimal" bench/minimal_xcb.c $(pkg-config --cflags --libs xcb) || exit 1
text=$out/minimal_xcb_text
cc -O2 -o "$text" bench/minimal_xcb_text.c $(pkg-config --cflags --libs xcb freetype2) || exit 1
font=$(fc-match -f '%{file}' 'WenQuanYi Micro Hei')
[[ -f $font ]] || { echo "linux_footprint: no WenQuanYi Micro Hei (fonts-wqy-microhei)"; exit 1; }

echo "== size"
printf '%10d bytes  %s\n' "$(stat -c %s "$exe")" "${exe#"$ROOT"/}" "$(stat -c %s "$minimal")" "minimal_xcb" \
  "$(stat -c %s "$text")" "minimal_xcb_text"

display=""
for n in $(seq 191 240); do
  if [[ ! -e /tmp/.X$n-lock && ! -e /tmp/.X11-unix/X$n ]]; then display=$n; break; fi
done
[[ -n $display ]] || { echo "linux_footprint: no free X display"; exit 1; }
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
xvfb=$!
export DISPLAY=":$display" XDG_DATA_HOME=$out/data XDG_CONFIG_HOME=$out/config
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

# Starts $1 (with argument $3), waits for its mapped window named $2; prints "<ms> <pid>".
start_and_time() {
  local program=$1 name=$2 t0 t1 pid
  t0=$(date +%s%N)
  "$program" ${3:+"$3"} >>"$out/program.log" 2>&1 &
  pid=$!
  for ((i = 0; i < 1000; i++)); do
    xdotool search --onlyvisible --name "^$name\$" >/dev/null 2>&1 && break
    sleep 0.01
  done
  t1=$(date +%s%N)
  echo "$(((t1 - t0) / 1000000)) $pid"
}
median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

echo "== start-up to a mapped window (median of 5, ms)"
: >"$out/times-program"
: >"$out/times-minimal"
for round in 0 1 2 3 4 5; do
  for which in program minimal; do
    if [[ $which == program ]]; then read -r ms pid <<<"$(start_and_time "$exe" FormMain)"
    else read -r ms pid <<<"$(start_and_time "$minimal" MinimalXcb)"; fi
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    ((round > 0)) && echo "$ms" >>"$out/times-$which"
    sleep 0.3
  done
done
printf '%8s ms  tolvane-weather\n%8s ms  minimal_xcb\n' "$(median <"$out/times-program")" "$(median <"$out/times-minimal")"

echo "== wake-ups over $seconds s idle (after $settle s), then memory"
read -r _ program <<<"$(start_and_time "$exe" FormMain)"
pids+=("$program")
read -r _ bare <<<"$(start_and_time "$minimal" MinimalXcb)"
pids+=("$bare")
read -r _ texted <<<"$(start_and_time "$text" MinimalXcbText "$font")"
pids+=("$texted")
sleep "$settle"
# Every thread of the program counts: the refresh workers are gone by now.
wakeups() { local t n=0; for t in /proc/"$1"/task/*; do n=$((n + $(awk '/^voluntary_ctxt_switches/ {print $2}' "$t/status"))); done; echo $n; }
p0=$(wakeups "$program") b0=$(wakeups "$bare") t0=$(wakeups "$texted")
sleep "$seconds"
p1=$(wakeups "$program") b1=$(wakeups "$bare") t1=$(wakeups "$texted")
for pair in "tolvane-weather $program $((p1 - p0))" "minimal_xcb $bare $((b1 - b0))" "minimal_xcb_text $texted $((t1 - t0))"; do
  read -r name pid woke <<<"$pair"
  rss=$(awk '/^VmRSS/ {print $2}' /proc/"$pid"/status)
  pss=$(awk '/^Pss:/ {print $2}' /proc/"$pid"/smaps_rollup)
  threads=$(ls /proc/"$pid"/task | wc -l)
  printf '%-16s RSS %6d kB  PSS %6d kB  threads %d  wake-ups %d in %d s\n' "$name" "$rss" "$pss" "$threads" "$woke" "$seconds"
done
rss_of() { awk '/^VmRSS/ {print $2}' /proc/"$1"/status; }
pss_of() { awk '/^Pss:/ {print $2}' /proc/"$1"/smaps_rollup; }
awk -v p="$(rss_of "$program")" -v t="$(rss_of "$texted")" -v q="$(pss_of "$program")" 'BEGIN {
  printf "resident %.2fx the text yardstick (goal 1.5x), PSS %.2f MB (goal 3 MB)\n", p / t, q / 1024 }'
echo "== the program's largest mappings (resident kB, each file's mappings summed)"
awk '/^[0-9a-f]+-[0-9a-f]+ / {name = NF >= 6 ? $6 : "[anonymous]"} /^Rss:/ {rss[name] += $2}
  END {for (n in rss) if (rss[n] >= 64) printf "%8d  %s\n", rss[n], n}' /proc/"$program"/smaps | sort -rn | head -15
