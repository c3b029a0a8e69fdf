# Sourced by scripts/run.sh and app/linux/run.sh: starts the forecast gateway
# for a trial run of the widget, one copy on each of the widget's two hosts,
# with Open-Meteo when that provider answers a quick probe, else with the
# offline demo provider, and says which. Needs ROOT, out, forecast_port and
# location_port; leaves the copies' process ids in pids (and a cleanup trap).
# TW_RUN_FORECAST_HOST / TW_RUN_LOCATION_HOST: no local copy for that host.
# Also start_private_display and screenshot_widget, for both runs.

source "$ROOT/scripts/progress.sh"
progress "configuring the native build (cmake --preset native)" cmake --preset native
echo "-- building the forecast gateway (build/native; minutes the first time, seconds after)"
cmake --build --preset native --target tw_gateway
echo "-- starting the forecast gateway (asking Open-Meteo first, at most 5 s)"

# A small real request with a short time-out: a machine without internet
# (or a provider that is down) gets the offline provider at once.
probe_open_meteo() {
  curl --silent --fail --output /dev/null --connect-timeout 3 --max-time 5 \
    'https://api.open-meteo.com/v1/forecast?latitude=39.90&longitude=116.41&daily=weather_code&timezone=Asia%2FShanghai&forecast_days=1'
}
provider=${TW_RUN_PROVIDER:-}
if [[ -z $provider ]]; then
  if probe_open_meteo; then provider=open-meteo; else provider=demo; fi
fi
case $provider in
  open-meteo) echo "Forecasts: Open-Meteo (live), through the gateway" ;;
  demo)
    reason=${TW_RUN_PROVIDER:+TW_RUN_PROVIDER=demo}
    echo "Forecasts: the gateway's demo provider, invented weather, offline (${reason:-Open-Meteo did not answer})"
    ;;
  *)
    echo "TW_RUN_PROVIDER: demo or open-meteo, not $provider"
    exit 2
    ;;
esac

ip_db=$ROOT/build/deps/node_modules/ip2region/data/ip2region.db
if [[ ! -f $ip_db ]]; then
  echo "No IP database ($ip_db): the location page names no city"
  ip_db=
fi

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

# start_gateway NAME PORT: one gateway copy on 127.0.0.1:PORT, its log in build/run/.
start_gateway() {
  local name=$1 port=$2 conf=$out/gateway-$1.conf
  cat >"$conf" <<CONF
listen = 127.0.0.1:$port
threads = 4
provider = $provider
ip_database = ${ip_db:-none}
trusted_proxies = 127.0.0.1
CONF
  build/native/gateway/tw_gateway --config "$conf" 2>"$out/gateway-$name.log" &
  pids+=($!)
  for _ in $(seq 50); do
    if curl --silent --fail --output /dev/null --max-time 1 "http://127.0.0.1:$port/healthz"; then
      return 0
    fi
    if ! kill -0 "${pids[-1]}" 2>/dev/null; then break; fi
    sleep 0.1
  done
  cat "$out/gateway-$name.log"
  echo "The gateway could not start on 127.0.0.1:$port; set TW_RUN_FORECAST_PORT and TW_RUN_LOCATION_PORT to free ports."
  exit 1
}
[[ -n ${TW_RUN_FORECAST_HOST:-} ]] || start_gateway forecast "$forecast_port"
[[ -n ${TW_RUN_LOCATION_HOST:-} ]] || start_gateway location "$location_port"

# Without a display to show the widget on, a private X server (Xvfb) on the
# first free display number; sets private_display.
start_private_display() {
  private_display=false
  [[ -z ${DISPLAY:-} ]] || return 0
  local n
  for n in $(seq 90 140); do
    if [[ ! -e /tmp/.X$n-lock && ! -e /tmp/.X11-unix/X$n ]]; then break; fi
  done
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
  pids+=($!)
  export DISPLAY=":$n"
  private_display=true
  for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done
}

# screenshot_widget FILE: the widget's part of the screen (20 px around its
# window), or the whole screen when no widget window is found.
screenshot_widget() {
  local shot=$1 id x y w h
  id=$(xdotool search --onlyvisible --name '^FormMain$' | head -1 || true)
  if [[ -n $id ]]; then
    eval "$(xwininfo -id "$id" | awk '/Absolute upper-left X/ {print "x=" $NF} /Absolute upper-left Y/ {print "y=" $NF}
      /Width:/ {print "w=" $NF} /Height:/ {print "h=" $NF}')"
    import -window root -crop "$((w + 40))x$((h + 40))+$((x > 20 ? x - 20 : 0))+$((y > 20 ? y - 20 : 0))" +repage "$shot"
  else
    import -window root "$shot"
  fi
  echo "Screenshot: $shot"
}
