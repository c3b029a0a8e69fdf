#!/usr/bin/env bash
# Runs the widget: builds the Windows program with its forecast and location
# hosts pointing at the loopback demo service, starts the service, starts the
# program under Wine on $DISPLAY (or on a private Xvfb when there is none),
# saves a screenshot and prints its path.
#
# TW_DEMO_FORECAST_PORT / TW_DEMO_LOCATION_PORT: the service's ports (8765, 8766).
# TW_RUN_WAIT: seconds to wait before the screenshot (8).
# TW_RUN_FORECAST_HOST / TW_RUN_LOCATION_HOST ("host" or "host:port"): build
# against a running forecast gateway (gateway/README.md) instead; the demo
# service is then not started. Either alone keeps the demo for the other.
set -euo pipefail
cd "$(dirname "$0")/.."
# --linux: the native X11 program instead (app/linux/run.sh, docs/linux.md).
[[ ${1:-} == --linux ]] && exec app/linux/run.sh
ROOT=$PWD
scripts/install-deps.sh

forecast_port=${TW_DEMO_FORECAST_PORT:-8765}
location_port=${TW_DEMO_LOCATION_PORT:-8766}

cmake --preset native >/dev/null
cmake --build --preset native --target tw_demo_service

# Wine runs the 32-bit program where the kernel can, else the 64-bit build of the same sources.
if /usr/lib/wine/wine --version >/dev/null 2>&1; then preset=windows; else preset=windows64; fi
forecast_host=${TW_RUN_FORECAST_HOST:-127.0.0.1:$forecast_port}
location_host=${TW_RUN_LOCATION_HOST:-127.0.0.1:$location_port}
cmake --preset "$preset" -DTW_FORECAST_HOST="$forecast_host" -DTW_LOCATION_HOST="$location_host" >/dev/null
cmake --build --preset "$preset" --target TolvaneWeather

out=$ROOT/build/run
mkdir -p "$out"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

if [[ -z ${TW_RUN_FORECAST_HOST:-} || -z ${TW_RUN_LOCATION_HOST:-} ]]; then
  build/native/tools/demo_service/tw_demo_service --forecast-port "$forecast_port" \
    --location-port "$location_port" 2>"$out/demo_service.log" &
  pids+=($!)
  sleep 0.5
  if ! kill -0 "${pids[0]}" 2>/dev/null; then
    cat "$out/demo_service.log"
    echo "The demo service could not start; set TW_DEMO_FORECAST_PORT and TW_DEMO_LOCATION_PORT to free ports."
    exit 1
  fi
fi

private_display=false
if [[ -z ${DISPLAY:-} ]]; then
  for n in $(seq 90 140); do
    if [[ ! -e /tmp/.X$n-lock && ! -e /tmp/.X11-unix/X$n ]]; then break; fi
  done
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
  pids+=($!)
  export DISPLAY=":$n"
  private_display=true
  for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done
fi

# A prefix of its own, so that ending the widget touches no other Wine program.
export TW_WINEPREFIX=$out/wineprefix
source scripts/wine-env.sh
"$TW_WINE" "build/$preset/app/TolvaneWeather.exe" >"$out/wine.log" 2>&1 &
app=$!
sleep "${TW_RUN_WAIT:-8}"

shot=$out/widget.png
if $private_display; then
  import -window root "$shot"
else
  # Only the widget's part of the user's screen.
  id=$(xdotool search --onlyvisible --name '^FormMain$' | head -1 || true)
  if [[ -n $id ]]; then
    eval "$(xwininfo -id "$id" | awk '/Absolute upper-left X/ {print "x=" $NF} /Absolute upper-left Y/ {print "y=" $NF}
      /Width:/ {print "w=" $NF} /Height:/ {print "h=" $NF}')"
    import -window root -crop "$((w + 40))x$((h + 40))+$((x > 20 ? x - 20 : 0))+$((y > 20 ? y - 20 : 0))" +repage "$shot"
  else
    import -window root "$shot"
  fi
fi
echo "Screenshot: $shot"
echo "Demo service log: $out/demo_service.log"

if $private_display; then
  kill "$app" 2>/dev/null || true
  "${TW_WINE%/*}/wineserver$([[ $TW_WINE == *64 ]] && echo 64)" -k 2>/dev/null || true  # the run's own prefix
else
  echo "The widget runs on $DISPLAY; close it to end this script."
  wait "$app" || true
fi
