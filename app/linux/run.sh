#!/usr/bin/env bash
# Runs the native X11 widget (scripts/run.sh --linux): builds preset `linux`
# with its forecast and location hosts pointing at the forecast gateway,
# which it starts as scripts/run.sh does (scripts/run-gateway.sh; or a gateway
# elsewhere: TW_RUN_FORECAST_HOST / TW_RUN_LOCATION_HOST), starts the widget on $DISPLAY (or on a
# private Xvfb with openbox and xcompmgr when there is none), saves a
# screenshot to build/run/widget-linux.png and prints its path.
#
# The widget's data folder is the user's ($XDG_DATA_HOME/tolvane-weather);
# on a private display it is one under build/run, so a trial run leaves the
# user's settings and autostart entry alone.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
source scripts/progress.sh
echo "-- checking the Debian packages the build needs (scripts/install-deps.sh)"
scripts/install-deps.sh
echo "Runs the native X11 program (preset linux), not the Windows one"

forecast_port=${TW_RUN_FORECAST_PORT:-8765}
location_port=${TW_RUN_LOCATION_PORT:-8766}
forecast_host=${TW_RUN_FORECAST_HOST:-127.0.0.1:$forecast_port}
location_host=${TW_RUN_LOCATION_HOST:-127.0.0.1:$location_port}

progress "configuring the X11 program's build (cmake --preset linux)" \
  cmake --preset linux -DTW_FORECAST_HOST="$forecast_host" -DTW_LOCATION_HOST="$location_host"
echo "-- building tolvane-weather (build/linux; minutes the first time, seconds after)"
cmake --build --preset linux --target tolvane-weather

out=$ROOT/build/run
mkdir -p "$out"
source scripts/run-gateway.sh

start_private_display
if $private_display; then
  xsetroot -solid '#4a6a8a' || true
  openbox --sm-disable >"$out/openbox.log" 2>&1 &
  pids+=($!)
  xcompmgr >"$out/xcompmgr.log" 2>&1 &
  pids+=($!)
  sleep 1
  export XDG_DATA_HOME=$out/linux-data XDG_CONFIG_HOME=$out/linux-config
fi

echo "-- starting build/linux/app/linux/tolvane-weather on $DISPLAY; its first refresh gets ${TW_RUN_WAIT:-8} s"
# On $DISPLAY as said, even in a Wayland session (the screenshot is X's).
TOLVANE_WEATHER_DISPLAY=x11 build/linux/app/linux/tolvane-weather >"$out/linux.log" 2>&1 &
app=$!
sleep "${TW_RUN_WAIT:-8}"

screenshot_widget "$out/widget-linux.png"
echo "Ran the native X11 program: build/linux/app/linux/tolvane-weather (its log: $out/linux.log)"

if $private_display; then
  kill "$app" 2>/dev/null || true
else
  echo "The widget runs on $DISPLAY; close it to end this script."
  wait "$app" || true
fi
