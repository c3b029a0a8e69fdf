#!/usr/bin/env bash
# Footprint of the native program's Wayland host beside a bare Wayland client
# drawing one line of Chinese text (bench/minimal_wayland_text.c: a layer
# surface as the widget's, FreeType, the widget's Chinese font file), both
# under sway in headless mode (WLR_BACKENDS=headless, WLR_RENDERER=pixman):
# after `seconds` of idling (default 60), each one's wake-ups (voluntary
# context switches), clock ticks (utime + stime) and page faults over them,
# resident and proportional memory (VmRSS, Pss), and the largest mappings.
#
#   bench/wayland_footprint.sh [seconds]
#
# TW_FOOTPRINT_LINUX_BUILD picks the build folder (default build/linux).
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
seconds=${1:-60}
settle=15
build=$ROOT/${TW_FOOTPRINT_LINUX_BUILD:-build/linux}
exe=${TW_FOOTPRINT_LINUX_EXE:-$build/app/linux/tolvane-weather}
[[ -x $exe ]] || { echo "wayland_footprint: $exe is not built (preset linux)"; exit 1; }
out=$build/footprint-wayland
rm -rf "$out"
mkdir -p "$out/protocols"
scanner=$(pkg-config --variable=wayland_scanner wayland-scanner)
xml=platform/linux/wayland/protocols/wlr-layer-shell-unstable-v1.xml
"$scanner" client-header "$xml" "$out/protocols/wlr-layer-shell-unstable-v1-client.h" &&
  "$scanner" private-code "$xml" "$out/protocols/wlr-layer-shell-unstable-v1.c" || exit 1
# layer-shell's get_popup names xdg_popup: xdg-shell's glue too.
"$scanner" private-code "$(pkg-config --variable=pkgdatadir wayland-protocols)/stable/xdg-shell/xdg-shell.xml" \
  "$out/protocols/xdg-shell.c" || exit 1
text=$out/minimal_wayland_text
cc -O2 -o "$text" -I"$out/protocols" bench/minimal_wayland_text.c "$out/protocols/wlr-layer-shell-unstable-v1.c" \
  "$out/protocols/xdg-shell.c" $(pkg-config --cflags --libs wayland-client freetype2) || exit 1
font=$(fc-match -f '%{file}' 'WenQuanYi Micro Hei')
[[ -f $font ]] || { echo "wayland_footprint: no WenQuanYi Micro Hei (fonts-wqy-microhei)"; exit 1; }

# sway refuses to run as root: then as nobody, in a runtime folder of its own.
runtime=$(mktemp -d /tmp/tw-wayland-bench.XXXXXX)
export XDG_RUNTIME_DIR=$runtime XDG_DATA_HOME=$out/data XDG_CONFIG_HOME=$out/config
unset DISPLAY WAYLAND_DISPLAY SWAYSOCK
as_user=()
if [[ $(id -u) == 0 ]]; then
  chown nobody "$runtime"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi
printf 'output HEADLESS-1 resolution 1280x800 bg #4a6a8a solid_color\nxwayland disable\n' >"$out/sway.config"
WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 HOME=$runtime \
  "${as_user[@]}" sway -c "$out/sway.config" >"$out/sway.log" 2>&1 &
sway=$!
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  kill "$sway" 2>/dev/null
  wait "$sway" 2>/dev/null
  rm -rf "$runtime"
}
trap cleanup EXIT
for _ in $(seq 100); do [[ -S $runtime/wayland-1 ]] && break; sleep 0.1; done
export WAYLAND_DISPLAY=wayland-1 TOLVANE_WEATHER_DISPLAY=wayland
# The forecast served as in bench/linux_footprint.sh, so the idle minute is rest.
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
"${net[@]}" "$exe" >>"$out/program.log" 2>&1 &
program=$!
pids+=("$program")
"$text" "$font" >>"$out/program.log" 2>&1 &
texted=$!
pids+=("$texted")
sleep "$settle"
kill -0 "$program" && kill -0 "$texted" || { echo "wayland_footprint: a client ended (see $out)"; exit 1; }

counters() {
  local t w=0 k=0 f=0 fields
  for t in /proc/"$1"/task/*; do
    w=$((w + $(awk '/^voluntary_ctxt_switches/ {print $2}' "$t/status")))
    read -r -a fields <<<"$(sed 's/^.*) //' "$t/stat")"
    k=$((k + fields[11] + fields[12]))
    f=$((f + fields[7] + fields[9]))
  done
  echo "$w $k $f"
}
read -r pw0 pk0 pf0 <<<"$(counters "$program")"
read -r tw0 tk0 tf0 <<<"$(counters "$texted")"
sleep "$seconds"
read -r pw1 pk1 pf1 <<<"$(counters "$program")"
read -r tw1 tk1 tf1 <<<"$(counters "$texted")"
echo "== under sway (headless), $seconds s idle after $settle s"
for row in "tolvane-weather $program $((pw1 - pw0)) $((pk1 - pk0)) $((pf1 - pf0))" \
  "minimal_wayland_text $texted $((tw1 - tw0)) $((tk1 - tk0)) $((tf1 - tf0))"; do
  read -r name pid woke ticks faults <<<"$row"
  printf '%-20s RSS %6d kB  PSS %6d kB  threads %d  in %d s: wake-ups %d, clock ticks %d, page faults %d\n' \
    "$name" "$(awk '/^VmRSS/ {print $2}' /proc/"$pid"/status)" "$(awk '/^Pss:/ {print $2}' /proc/"$pid"/smaps_rollup)" \
    "$(ls /proc/"$pid"/task | wc -l)" "$seconds" "$woke" "$ticks" "$faults"
done
echo "== the program's largest mappings (kB: resident, proportional, private)"
awk '/^[0-9a-f]+-[0-9a-f]+ / {name = NF >= 6 ? $6 : "[anonymous]"} /^Rss:/ {rss[name] += $2}
  /^Pss:/ {pss[name] += $2} /^Private_(Clean|Dirty):/ {own[name] += $2}
  END {for (n in rss) if (rss[n] >= 64) printf "%8d %8d %8d  %s\n", rss[n], pss[n], own[n], n}' /proc/"$program"/smaps | sort -k2 -rn | head -12
