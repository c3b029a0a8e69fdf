# End-to-end tests of the refresh: the real program against Debian's nginx,
# a web server this project did not write, serving the forecast documents of
# fixtures/data/ on 127.0.0.1:8765 and the GBK IP-location page
# fixtures/location.html on 127.0.0.1:8766 (the hosts an e2e build is made
# with). The helpers here serve dialogs_tests.sh as well.

readonly REFRESH_FIXTURES=$E2E_DIR/fixtures
readonly FORECAST_PORT=8765 LOCATION_PORT=8766

# The program's hosts are fixed at build time, so every copy on the machine
# (another engineer's e2e run, scripts/run.sh) talks to 127.0.0.1:8765 and
# :8766. The servers and the program of these tests therefore share a network
# namespace of their own, with a loopback nobody else reaches: no foreign
# request lands in the access log, and no foreign copy gets these fixtures.
# The X server and the wineserver are reached through socket files, which the
# namespace does not hide. Wine makes a program's sockets in the wineserver,
# so the wineserver runs in the namespace too. Without the right to make one
# (no root), the tests run on the machine's loopback.
NET_PID=""
private_network() {
  unshare -n sleep 600 </dev/null >/dev/null 2>&1 &
  local pid=$!
  echo "$pid" >>"$E2E_OUT/clients.pids"
  sleep 0.1
  if kill -0 "$pid" 2>/dev/null && nsenter -t "$pid" -n ip link set lo up 2>/dev/null; then
    NET_PID=$pid
  else
    kill "$pid" 2>/dev/null
    log "no private network namespace: the services' ports are the machine's"
  fi
  restart_wine
}
# Ends every Windows process of the prefix and starts its wineserver afresh,
# in the namespace; it stays until the runner ends it.
restart_wine() {
  reset_wine
  [[ -z $NET_PID ]] || in_net "$TW_WINESERVER" -p
}
# Runs a command in the tests' network namespace (when there is one).
in_net() {
  if [[ -n $NET_PID ]]; then nsenter -t "$NET_PID" -n "$@"; else "$@"; fi
}
# Starts the program inside the namespace; its pid is not needed.
start_app_in_net() {
  in_net "$TW_WINE" "$E2E_EXE" >>"$E2E_OUT/wine.log" 2>&1 &
}

port_listening() { [[ -n $(in_net ss -Hltn "sport = :$1" 2>/dev/null) ]]; }

# Fails the test when anything listens on the services' ports (the demo
# service of scripts/run.sh would): the program would ask it instead.
require_free_ports() {
  [[ -n $NET_PID ]] || private_network
  local port i
  # A server of the previous test may still be on its way out.
  for ((i = 0; i < 30; i++)); do
    port_listening $FORECAST_PORT || port_listening $LOCATION_PORT || return 0
    sleep 0.1
  done
  for port in $FORECAST_PORT $LOCATION_PORT; do
    port_listening "$port" && fail "something else listens on 127.0.0.1:$port: $(in_net ss -Hltnp "sport = :$port")"
  done
  return 0
}

# Starts a private nginx whose files (config, access log, error log, temp
# folders) live in $E2E_OUT/nginx-$1; waits until both ports listen. Its pid
# goes to clients.pids, so the runner ends it even after a time-out. $2, when
# given, is the folder served instead of fixtures/ (data/<code>.html and
# location.html), for documents a test writes as it goes.
nginx_start() {
  local dir=$E2E_OUT/nginx-$1 served=${2:-$REFRESH_FIXTURES}
  mkdir -p "$dir/nginx-temp"
  sed -e "s|@DIR@|$dir|g" -e "s|@FIXTURES@|$served|g" "$REFRESH_FIXTURES/nginx.conf.in" >"$dir/nginx.conf"
  # nsenter enters the namespace and becomes nginx: the pid is nginx's own.
  local -a enter=()
  [[ -z $NET_PID ]] || enter=(nsenter -t "$NET_PID" -n)
  "${enter[@]}" nginx -p "$dir" -e "$dir/nginx-error.log" -c "$dir/nginx.conf" -g "daemon off; pid $dir/nginx.pid;" \
    </dev/null >>"$dir/nginx.out" 2>&1 &
  local pid=$!
  echo "$pid" >"$dir/pid"
  echo "$pid" >>"$E2E_OUT/clients.pids"
  local i
  for ((i = 0; i < 50; i++)); do
    port_listening $FORECAST_PORT && port_listening $LOCATION_PORT && return 0
    kill -0 "$pid" 2>/dev/null || fail "nginx did not start: $(tail -3 "$dir/nginx-error.log" "$dir/nginx.out")"
    sleep 0.1
  done
  fail "nginx does not listen on $FORECAST_PORT and $LOCATION_PORT"
}

# Ends the nginx of nginx_start $1 and waits until its ports are closed.
nginx_stop() {
  local dir=$E2E_OUT/nginx-$1 pid i
  pid=$(cat "$dir/pid")
  kill "$pid" 2>/dev/null
  for ((i = 0; i < 50; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  for ((i = 0; i < 50; i++)); do
    port_listening $FORECAST_PORT || port_listening $LOCATION_PORT || return 0
    sleep 0.1
  done
  fail "the ports stay open after nginx ended"
}

# Lines of the access log of nginx_start $1: "<epoch seconds> <port> "<request>" <status>".
access_log() { cat "$E2E_OUT/nginx-$1/access.log" 2>/dev/null; }

# Waits up to $3 seconds for a request line matching the regular expression
# $2 in the access log of nginx $1; prints that log line.
wait_for_request() {
  local name=$1 pattern=$2 limit=$3 i line
  for ((i = 0; i < limit * 5; i++)); do
    line=$(access_log "$name" | grep -E -- "$pattern" | head -1)
    if [[ -n $line ]]; then
      echo "$line"
      return 0
    fi
    sleep 0.2
  done
  return 1
}

# The program's data folder in the prefix. The prefix outlives a test, so
# every test of these suites starts from no data folder and no Run value:
# the program installs its templates afresh. The pointer goes to a corner,
# off where the widget opens, so no tool strip shows by itself.
widget_data_folder() { dirname "$(data_file weatherConfig.ini)"; }
clean_widget_state() {
  restart_wine
  xdotool mousemove 10 10
  rm -rf "$1"
  "$TW_WINE" reg delete 'HKLM\Software\Microsoft\Windows\CurrentVersion\Run' /v TolvaneWeather /f \
    >>"$E2E_OUT/wine.log" 2>&1
  return 0
}

# crop_box shot x y w h left top out: the box (x, y, w, h) of a window whose
# client area starts at screen point (left, top), cut out of a screenshot.
crop_box() {
  local shot=$1 x=$2 y=$3 w=$4 h=$5 ox=$6 oy=$7 out=$8
  convert "$shot" -crop "${w}x${h}+$((ox + x))+$((oy + y))" +repage "$out"
}

# The normalised root-mean-square difference (0 to 1) of two equal-sized images.
image_distance() {
  compare -metric RMSE "$1" "$2" null: 2>&1 | sed -n 's/.*(\([0-9.e+-]*\)).*/\1/p'
}

# The right end (x, 0-based, -1 when none) of the light text pixels of an
# image: pixels whose red, green and blue all exceed 200.
text_right_edge() {
  local box w x
  box=$(convert "$1" -channel RGB -separate -evaluate-sequence min -threshold 78% -format '%@' info: 2>/dev/null)
  w=${box%%x*} x=${box#*+}
  x=${x%%+*}
  if [[ $w =~ ^[0-9]+$ && $x =~ ^[0-9]+$ ]] && ((w > 0)); then echo $((x + w - 1)); else echo -1; fi
}

# The native snapshot tool, which draws the widget from a data folder the way
# the program composes it (tools/snapshot of a Linux build).
snapshot_tool() {
  local root tool
  root=$(cd "$E2E_DIR/../.." && pwd)
  # TW_E2E_SNAPSHOT, else the Linux build beside a "<name>-win64" build, else the native preset's.
  for tool in "${TW_E2E_SNAPSHOT:-}" "${E2E_BUILD%-win64}-native/tools/snapshot/snapshot" \
    "$root/build/native/tools/snapshot/snapshot"; do
    [[ -n $tool && -x $tool ]] && { echo "$tool"; return 0; }
  done
  return 1
}

# Draws the widget from data folder $1 (empty: the templates) with the native
# tool, flattened onto the colour $2 ("r,g,b") of the screen behind it, into $3.
native_widget() {
  local tool data=$1 ground=$2 out=$3
  tool=$(snapshot_tool) || fail "no native snapshot tool (build tools/snapshot natively or set TW_E2E_SNAPSHOT)"
  local raw=${out%.png}-alpha.png
  if [[ -n $data ]]; then
    "$tool" --data "$data" --out "$raw" >>"$E2E_OUT/snapshot.log" 2>&1 || fail "snapshot failed"
  else
    "$tool" --out "$raw" >>"$E2E_OUT/snapshot.log" 2>&1 || fail "snapshot failed"
  fi
  convert "$raw" -background "rgb($ground)" -flatten "$out"
}

# compare_region name screenshot left top "x y w h" limit ratio: the box of
# the widget on the screen against the native drawings of the new cache
# (refresh_start_native.png) and of the template (refresh_start_template.png).
# Its distance to the first must stay below the limit and below the ratio
# times its distance to the second.
compare_region() {
  local name=$1 shot=$2 left=$3 top=$4 limit=$6 ratio=$7 base=$E2E_OUT/$1 now_d old_d
  local -a box
  read -ra box <<<"$5"
  crop_box "$shot" "${box[@]}" "$left" "$top" "$base.png"
  crop_box "$E2E_OUT/refresh_start_native.png" "${box[@]}" 0 0 "${base}_native.png"
  crop_box "$E2E_OUT/refresh_start_template.png" "${box[@]}" 0 0 "${base}_template.png"
  now_d=$(image_distance "$base.png" "${base}_native.png")
  old_d=$(image_distance "$base.png" "${base}_template.png")
  log "$name: distance $now_d to the new cache's drawing, $old_d to the template's"
  awk -v n="$now_d" -v o="$old_d" -v l="$limit" -v r="$ratio" 'BEGIN {exit !(n < l && n < r * o)}' ||
    fail "$name does not show the new forecast: distance $now_d to its drawing, $old_d to the template's"
}

test_refresh_at_start_stores_and_shows_the_served_forecast() {
  require_free_ports
  local folder
  folder=$(widget_data_folder)
  clean_widget_state "$folder"
  nginx_start refresh_start
  start_app_in_net
  local widget
  widget=$(wait_for_window FormMain) || fail "no FormMain window"
  read -r wx wy _ <<<"$(window_geometry "$widget")"

  # The settings ask for IP location: the page on 8766 names 杭州, whose code is 101210101.
  wait_for_request refresh_start '^[0-9.]+ 8766 "GET / HTTP/1.1" 200$' 20 >/dev/null ||
    fail "no request for the location page: $(access_log refresh_start)"
  wait_for_request refresh_start '^[0-9.]+ 8765 "GET /data/101210101.html HTTP/1.1" 200$' 20 >/dev/null ||
    fail "no forecast request for 101210101: $(access_log refresh_start)"

  # The cache is rewritten with the served forecast: city, weekday, the four dates from date_y.
  local cache=$folder/CacheInfo.ini
  expect_served_forecast_cached "$cache"
  # The template's 26 lines stay in their order: the rewrite keeps every key's place.
  [[ $(tr -d '\r' <"$cache" | wc -l) -eq 26 ]] || fail "CacheInfo.ini has $(wc -l <"$cache") lines"
  cp "$cache" "$E2E_OUT/refresh_start_CacheInfo.ini"

  # Timer1's redraw, 100 ms after the last write; then the screen against
  # the native tool's drawing of the same cache and of the template cache.
  sleep 1.5
  local shot ground
  shot=$(screenshot refresh_start)
  ground=$(pixel "$shot" 5 5)
  native_widget "$folder" "$ground" "$E2E_OUT/refresh_start_native.png"
  native_widget "" "$ground" "$E2E_OUT/refresh_start_template.png"
  # The pictures are drawn by the same engine from the same files on both
  # sides: they must match closely. Texts come from GDI here and from
  # FreeType there, which differ in weight and placement by a pixel: the boxes
  # where the new texts differ most from the template's (city, weather, the
  # outlook's temperatures and weather) must be clearly nearer the new
  # cache's drawing. The dates are checked in the cache above.
  local name limit ratio box
  while read -r name limit ratio box; do
    compare_region "refresh_start_$name" "$shot" "$wx" "$wy" "$box" "$limit" "$ratio"
  done <<'EOF'
picture_today 0.02 0.5 1 2 128 128
pictures_outlook 0.02 0.5 63 194 183 50
city 0.15 0.75 129 61 126 25
weather_today 0.08 0.5 129 110 126 20
outlook_texts 0.16 0.75 60 244 196 44
EOF
  nginx_stop refresh_start
  clean_widget_state "$folder"
}

test_refresh_failure_shows_the_failure_text_and_retries_after_30_seconds() {
  require_free_ports
  local folder
  folder=$(widget_data_folder)
  clean_widget_state "$folder"
  # No server: the first refresh fails at once (the connection is refused).
  # The startup starts it right before the window shows, so the last look
  # that finds no window bounds the failure's time from below.
  local started widget=""
  started=$(date +%s.%N)
  start_app_in_net
  local i now
  for ((i = 0; i < 200; i++)); do
    now=$(date +%s.%N)
    widget=$(xdotool search --onlyvisible --name '^FormMain$' 2>/dev/null | head -1)
    [[ -n $widget ]] && break
    started=$now
    sleep 0.1
  done
  [[ -n $widget ]] || fail "no FormMain window"
  read -r wx wy _ <<<"$(window_geometry "$widget")"

  # weather_1's box at (129, 110), 136 x 20. The cached "多云转晴" and a
  # progress text ("更新中N%...") end well left of where the failure text
  # "失败,30秒后重试..." ends, so the right end of the light text tells them apart.
  local seen_at="" shot edge
  for ((i = 0; i < 60; i++)); do
    shot=$(screenshot refresh_fail_poll)
    crop_box "$shot" 129 110 136 20 "$wx" "$wy" "$E2E_OUT/refresh_fail_line.png"
    edge=$(text_right_edge "$E2E_OUT/refresh_fail_line.png")
    if ((edge >= 95)); then
      seen_at=$(date +%s.%N)
      break
    fi
    sleep 0.2
  done
  [[ -n $seen_at ]] || fail "no failure text in weather_1 (text ends at x $edge)"
  cp "$shot" "$E2E_OUT/refresh_fail.png"
  log "failure text seen (text ends at x $edge of weather_1)"

  # The success look of the same line, drawn from the template cache by the native tool.
  local ground d
  ground=$(pixel "$shot" 5 5)
  native_widget "" "$ground" "$E2E_OUT/refresh_fail_template.png"
  crop_box "$E2E_OUT/refresh_fail_template.png" 129 110 136 20 0 0 "$E2E_OUT/refresh_fail_line_template.png"
  d=$(image_distance "$E2E_OUT/refresh_fail_line.png" "$E2E_OUT/refresh_fail_line_template.png")
  awk -v d="$d" 'BEGIN {exit !(d > 0.05)}' || fail "weather_1 looks like the cached weather (distance $d)"
  edge=$(text_right_edge "$E2E_OUT/refresh_fail_line_template.png")
  ((edge < 80)) || fail "the cached weather text reaches x $edge: the width test cannot tell the texts apart"

  # The failure text stays until the retry: still there a few seconds later.
  sleep 3
  shot=$(screenshot refresh_fail_later)
  crop_box "$shot" 129 110 136 20 "$wx" "$wy" "$E2E_OUT/refresh_fail_line_later.png"
  edge=$(text_right_edge "$E2E_OUT/refresh_fail_line_later.png")
  ((edge >= 95)) || fail "the failure text went away before the retry (text ends at x $edge)"

  # The server comes back; the retry is the first request it sees, 30 s after the failure.
  nginx_start refresh_fail
  local line at
  line=$(wait_for_request refresh_fail ' 876[56] "GET ' 35) || fail "no retry within 35 s: $(access_log refresh_fail)"
  at=${line%% *}
  local timing
  timing=$(awk -v a="$at" -v b="$started" -v s="$seen_at" 'BEGIN {printf "%.2f s after the window showed, %.2f s after the failure text did", a - b, a - s}')
  log "first request $timing: $line"
  # The failure came after the window was still missing and before its text showed.
  # The upper bound leaves a busy machine 5 s to start the request; a retry
  # that waited for the next refresh instead would come minutes later.
  awk -v a="$at" -v b="$started" -v s="$seen_at" 'BEGIN {exit !(a - b >= 29.5 && a - s <= 35)}' ||
    fail "the retry came $timing, not 30 s after the failure"
  [[ $line == *' 8766 "GET / HTTP/1.1" 200' ]] || fail "the retry did not start with IP location: $line"
  wait_for_request refresh_fail '^[0-9.]+ 8765 "GET /data/101210101.html HTTP/1.1" 200$' 10 >/dev/null ||
    fail "the retry fetched no forecast: $(access_log refresh_fail)"

  # The retry succeeds: the widget shows the served forecast, and the failure text is gone.
  sleep 1.5
  shot=$(screenshot refresh_fail_retried)
  [[ $(ini_value "$folder/CacheInfo.ini" city) == 杭州 ]] || fail "the retry did not store the forecast"
  crop_box "$shot" 129 110 136 20 "$wx" "$wy" "$E2E_OUT/refresh_fail_line_retried.png"
  edge=$(text_right_edge "$E2E_OUT/refresh_fail_line_retried.png")
  ((edge < 80)) || fail "weather_1 still shows a long text after the successful retry (ends at x $edge)"
  nginx_stop refresh_fail
  clean_widget_state "$folder"
}
