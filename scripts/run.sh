#!/usr/bin/env bash
# Runs the widget in front of the forecast gateway: builds the gateway
# (natively) and the Windows program, starts the gateway with Open-Meteo when
# that provider answers a quick probe, else with its offline demo provider,
# and says which; then starts the program under Wine on $DISPLAY (or on a
# private Xvfb when there is none), saves a screenshot and prints its path.
#
# The program asks two hosts, the forecast (127.0.0.1:8765) and the location
# page (127.0.0.1:8766), the hosts a default build has; one gateway copy
# listens on each, with the same configuration (build/run/gateway-*.conf).
# The location page needs the IP database (gateway/scripts/install-ip-database.sh,
# run by scripts/install-deps.sh); the loopback address the program comes
# from names no city in it, so the widget takes its own default city.
#
# TW_RUN_PROVIDER: demo or open-meteo, to skip the probe.
# TW_RUN_FORECAST_PORT / TW_RUN_LOCATION_PORT: the gateways' ports (8765, 8766).
# TW_RUN_WAIT: seconds between the widget's window showing and the screenshot (8).
# TW_RUN_FORECAST_HOST / TW_RUN_LOCATION_HOST ("host" or "host:port"): build
# against a gateway running elsewhere (gateway/README.md) instead; no local
# gateway is then started. Either alone keeps the local gateway for the other.
set -euo pipefail
cd "$(dirname "$0")/.."
# --linux: the native X11 program instead (app/linux/run.sh, docs/linux.md).
[[ ${1:-} == --linux ]] && exec app/linux/run.sh
ROOT=$PWD
source scripts/progress.sh
echo "-- checking the Debian packages the build needs (scripts/install-deps.sh)"
scripts/install-deps.sh

forecast_port=${TW_RUN_FORECAST_PORT:-8765}
location_port=${TW_RUN_LOCATION_PORT:-8766}
out=$ROOT/build/run
mkdir -p "$out"

# Wine runs the 32-bit program where the kernel can, else the 64-bit build of the same sources.
if /usr/lib/wine/wine --version >/dev/null 2>&1; then
  preset=windows
  build_said="the shipped 32-bit program (preset windows)"
else
  preset=windows64
  build_said="the 64-bit build of the same sources (preset windows64: this kernel runs no 32-bit code, so Wine cannot run the shipped 32-bit program here)"
fi
echo "Wine will run $build_said"
forecast_host=${TW_RUN_FORECAST_HOST:-127.0.0.1:$forecast_port}
location_host=${TW_RUN_LOCATION_HOST:-127.0.0.1:$location_port}
progress "configuring the Windows build (cmake --preset $preset)" \
  cmake --preset "$preset" -DTW_FORECAST_HOST="$forecast_host" -DTW_LOCATION_HOST="$location_host"
echo "-- building TolvaneWeather.exe (build/$preset; minutes the first time, seconds after)"
cmake --build --preset "$preset" --target TolvaneWeather

source scripts/run-gateway.sh

start_private_display

# A prefix of its own, so that ending the widget touches no other Wine program.
export TW_WINEPREFIX=$out/wineprefix
if [[ ! -f $TW_WINEPREFIX/system.reg ]]; then
  echo "-- making a fresh Wine prefix in $TW_WINEPREFIX (once; 20-40 s, longer on a busy machine) ..."
  prefix_started=$SECONDS
fi
source scripts/wine-env.sh
[[ -z ${prefix_started:-} ]] || echo "   done in $((SECONDS - prefix_started)) s"
echo "-- starting build/$preset/app/TolvaneWeather.exe under Wine on $DISPLAY"
"$TW_WINE" "build/$preset/app/TolvaneWeather.exe" >"$out/wine.log" 2>&1 &
app=$!
# A fresh Wine prefix takes a while on a busy machine: wait for the widget's
# window (at most two minutes), then give its first refresh time to land.
started=$SECONDS
for i in $(seq 240); do
  xdotool search --onlyvisible --name '^FormMain$' >/dev/null 2>&1 && break
  kill -0 "$app" 2>/dev/null || break
  ((i % 30 == 0)) && echo "   still waiting for the widget's window ($((SECONDS - started)) s; Wine's log: $out/wine.log)"
  sleep 0.5
done
if xdotool search --onlyvisible --name '^FormMain$' >/dev/null 2>&1; then
  echo "   the widget shows after $((SECONDS - started)) s; its first refresh gets ${TW_RUN_WAIT:-8} s to land"
else
  echo "   no widget window after $((SECONDS - started)) s (Wine's log: $out/wine.log)"
fi
sleep "${TW_RUN_WAIT:-8}"

if $private_display; then
  import -window root "$out/widget.png"
  echo "Screenshot: $out/widget.png"
else
  screenshot_widget "$out/widget.png"  # only the widget's part of the user's screen
fi
echo "Gateway logs: $out/gateway-forecast.log, $out/gateway-location.log"
echo "Ran $build_said: build/$preset/app/TolvaneWeather.exe"

if $private_display; then
  kill "$app" 2>/dev/null || true
  "${TW_WINE%/*}/wineserver$([[ $TW_WINE == *64 ]] && echo 64)" -k 2>/dev/null || true  # the run's own prefix
else
  echo "The widget runs on $DISPLAY; close it to end this script."
  wait "$app" || true
fi
