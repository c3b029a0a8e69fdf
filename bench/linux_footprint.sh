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
# - the idle minute (`seconds`, after 15 s: past the release of pages at
#   rest, 10 s after the last work), every program's threads summed: wake-ups
#   (voluntary context switches), clock ticks spent (utime + stime of
#   /proc/<pid>/stat, 1/CLK_TCK s each) and page faults (minor + major);
#   the idle widget does no periodic work on Linux (no Timer3 trim), so all
#   three should be 0 like the bare windows' while no refresh falls in it;
# - resident and proportional memory (VmRSS, Pss from smaps_rollup) after
#   those `seconds` of idling, the program's against the text yardstick
#   (the goal: resident at most 1.5 times it, PSS at most 3 MB), and the
#   program's largest mappings.
#
#   bench/linux_footprint.sh [seconds]     (default 60)
#
# TW_FOOTPRINT_LINUX_BUILD picks the build folder (default build/linux),
# TW_FOOTPRINT_LINUX_EXE another program to measure (an earlier build's copy).
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
seconds=${1:-60}
settle=15
build=$ROOT/${TW_FOOTPRINT_LINUX_BUILD:-build/linux}
exe=${TW_FOOTPRINT_LINUX_EXE:-$build/app/linux/tolvane-weather}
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
export DISPLAY=":$display" XDG_DATA_HOME=$out/data XDG_CONFIG_HOME=$out/config TOLVANE_WEATHER_DISPLAY=x11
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

# The forecast served as in the end-to-end tests (nginx with their fixtures,
# in a network namespace of its own), so the refresh succeeds and the idle
# minute is rest: a failed refresh would be retried every 30 s, each retry a
# worker thread (its stack's page faults) and a few wake-ups.
net=()
if command -v nginx >/dev/null; then
  unshare -n sleep 100000 </dev/null >/dev/null 2>&1 &
  netns=$!
  pids+=("$netns")
  sleep 0.2
  if nsenter -t "$netns" -n ip link set lo up 2>/dev/null; then
    mkdir -p "$out/nginx/nginx-temp"
    sed -e "s|@DIR@|$out/nginx|g" -e "s|@FIXTURES@|$ROOT/tests/e2e/fixtures|g" \
      tests/e2e/fixtures/nginx.conf.in >"$out/nginx/nginx.conf"
    nsenter -t "$netns" -n nginx -p "$out/nginx" -e "$out/nginx/nginx-error.log" -c "$out/nginx/nginx.conf" \
      -g "daemon off; pid $out/nginx/nginx.pid;" </dev/null >>"$out/nginx/nginx.out" 2>&1 &
    pids+=($!)
    net=(nsenter -t "$netns" -n)
    sleep 0.5
  fi
fi
[[ ${#net[@]} -gt 0 ]] || echo "(no private network: the refresh fails and is retried every 30 s)"

# Starts $1 (with argument $3), waits for its mapped window named $2; prints "<ms> <pid>".
start_and_time() {
  local program=$1 name=$2 t0 t1 pid
  t0=$(date +%s%N)
  if [[ $program == "$exe" ]]; then
    "${net[@]}" "$program" >>"$out/program.log" 2>&1 &
  else
    "$program" ${3:+"$3"} >>"$out/program.log" 2>&1 &
  fi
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
# "<wake-ups> <clock ticks> <page faults>", summed over the threads.
counters() {
  local t w=0 k=0 f=0 stat
  for t in /proc/"$1"/task/*; do
    w=$((w + $(awk '/^voluntary_ctxt_switches/ {print $2}' "$t/status")))
    # The fields after the command's closing parenthesis: minflt is the 8th, majflt the 10th, utime and stime the 12th and 13th.
    stat=$(sed 's/^.*) //' "$t/stat")
    read -r -a f_ <<<"$stat"
    k=$((k + f_[11] + f_[12]))
    f=$((f + f_[7] + f_[9]))
  done
  echo "$w $k $f"
}
read -r pw0 pk0 pf0 <<<"$(counters "$program")"
read -r bw0 bk0 bf0 <<<"$(counters "$bare")"
read -r tw0 tk0 tf0 <<<"$(counters "$texted")"
sleep "$seconds"
read -r pw1 pk1 pf1 <<<"$(counters "$program")"
read -r bw1 bk1 bf1 <<<"$(counters "$bare")"
read -r tw1 tk1 tf1 <<<"$(counters "$texted")"
for row in "tolvane-weather $program $((pw1 - pw0)) $((pk1 - pk0)) $((pf1 - pf0))" \
  "minimal_xcb $bare $((bw1 - bw0)) $((bk1 - bk0)) $((bf1 - bf0))" \
  "minimal_xcb_text $texted $((tw1 - tw0)) $((tk1 - tk0)) $((tf1 - tf0))"; do
  read -r name pid woke ticks faults <<<"$row"
  rss=$(awk '/^VmRSS/ {print $2}' /proc/"$pid"/status)
  pss=$(awk '/^Pss:/ {print $2}' /proc/"$pid"/smaps_rollup)
  threads=$(ls /proc/"$pid"/task | wc -l)
  printf '%-16s RSS %6d kB  PSS %6d kB  threads %d  in %d s: wake-ups %d, clock ticks %d, page faults %d\n' \
    "$name" "$rss" "$pss" "$threads" "$seconds" "$woke" "$ticks" "$faults"
done
rss_of() { awk '/^VmRSS/ {print $2}' /proc/"$1"/status; }
pss_of() { awk '/^Pss:/ {print $2}' /proc/"$1"/smaps_rollup; }
awk -v p="$(rss_of "$program")" -v t="$(rss_of "$texted")" -v q="$(pss_of "$program")" 'BEGIN {
  printf "resident %.2fx the text yardstick (goal 1.5x), PSS %.2f MB (goal 3 MB)\n", p / t, q / 1024 }'
echo "== the program's largest mappings (kB, each file's mappings summed: resident, proportional, private)"
awk '/^[0-9a-f]+-[0-9a-f]+ / {name = NF >= 6 ? $6 : "[anonymous]"} /^Rss:/ {rss[name] += $2}
  /^Pss:/ {pss[name] += $2} /^Private_(Clean|Dirty):/ {own[name] += $2}
  END {for (n in rss) if (rss[n] >= 64) printf "%8d %8d %8d  %s\n", rss[n], pss[n], own[n], n}' /proc/"$program"/smaps | sort -k2 -rn | head -15
echo "== the text yardstick's, the same way"
awk '/^[0-9a-f]+-[0-9a-f]+ / {name = NF >= 6 ? $6 : "[anonymous]"} /^Rss:/ {rss[name] += $2}
  /^Pss:/ {pss[name] += $2} /^Private_(Clean|Dirty):/ {own[name] += $2}
  END {for (n in rss) if (rss[n] >= 64) printf "%8d %8d %8d  %s\n", rss[n], pss[n], own[n], n}' /proc/"$texted"/smaps | sort -k2 -rn | head -8
