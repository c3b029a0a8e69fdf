# End-to-end tests of the system's proxy settings: the real program under Wine,
# the proxy set the way the Internet settings store it, and tinyproxy (a proxy
# this project did not write) in front of the fixture servers of refresh_tests.sh.
#
# Two network namespaces joined by a veth pair: the program's (the one of
# private_network, whose loopback has no servers, so a direct request to
# 127.0.0.1:8765 is refused) and the servers' (tinyproxy on 10.77.0.2:3128 and
# nginx on its own 127.0.0.1:8765 and :8766). Only through the proxy does the
# program reach the servers. Needs the right to make namespaces (root).

readonly PROXY_ADDRESS=10.77.0.2 PROXY_PORT=3128
readonly INET_PATH='Software\Microsoft\Windows\CurrentVersion\Internet Settings'
SERVER_NET_PID=""

# Four bytes, little-endian, as hex.
le32() { printf '%02x%02x%02x%02x' $(($1 & 255)) $((($1 >> 8) & 255)) $((($1 >> 16) & 255)) $((($1 >> 24) & 255)); }
hex_text() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n'; }

# Imports the .reg text (REGEDIT4, ANSI) on standard input into the prefix:
# one Wine start for all values, since each start costs seconds on a busy machine.
import_reg() {
  local file=$E2E_OUT/$1.reg
  { printf 'REGEDIT4\n\n'; cat; } | sed 's/$/\r/' >"$file"
  "$TW_WINE" regedit /S "Z:${file//\//\\}" >>"$E2E_OUT/wine.log" 2>&1
}

# set_system_proxy <server> <bypass>: a fixed proxy, as the settings dialog
# stores it: WinINet's values, and the binary DefaultConnectionSettings that
# WinHTTP reads (version 0x46, a change counter, flags 3 = direct and fixed
# proxy with detection off, then the proxy, the bypass list and an empty
# script address, each as a length and ANSI text).
set_system_proxy() {
  local server=$1 bypass=$2 blob
  blob=$(le32 0x46)$(le32 1)$(le32 3)$(le32 ${#server})$(hex_text "$server")$(le32 ${#bypass})$(hex_text "$bypass")$(le32 0)$(le32 0)
  blob=$(sed 's/../&,/g; s/,$//' <<<"$blob")
  import_reg proxy-set <<REG || fail "cannot write the proxy settings"
[HKEY_CURRENT_USER\\$INET_PATH]
"ProxyEnable"=dword:00000001
"ProxyServer"="$server"
"ProxyOverride"="$bypass"

[HKEY_CURRENT_USER\\$INET_PATH\\Connections]
"DefaultConnectionSettings"=hex:$blob
REG
}

# The prefix outlives a test: later tests must find no proxy.
clear_system_proxy() {
  import_reg proxy-clear <<REG
[HKEY_CURRENT_USER\\$INET_PATH]
"ProxyEnable"=-
"ProxyServer"=-
"ProxyOverride"=-

[HKEY_CURRENT_USER\\$INET_PATH\\Connections]
"DefaultConnectionSettings"=-
REG
  return 0
}

# The servers' namespace and the veth pair to the program's; 10.77.0.1 is the program's side.
server_network() {
  [[ -n $NET_PID ]] || fail "no private network namespace (the proxy tests need root)"
  unshare -n sleep 600 </dev/null >/dev/null 2>&1 &
  SERVER_NET_PID=$!
  echo "$SERVER_NET_PID" >>"$E2E_OUT/clients.pids"
  sleep 0.1
  nsenter -t "$SERVER_NET_PID" -n ip link set lo up || fail "cannot start the servers' network"
  nsenter -t "$NET_PID" -n ip link add twp0 type veth peer name twp1 netns "$SERVER_NET_PID" ||
    fail "cannot join the two networks"
  nsenter -t "$NET_PID" -n ip addr add 10.77.0.1/24 dev twp0
  nsenter -t "$NET_PID" -n ip link set twp0 up
  nsenter -t "$SERVER_NET_PID" -n ip addr add "$PROXY_ADDRESS/24" dev twp1
  nsenter -t "$SERVER_NET_PID" -n ip link set twp1 up
}

# The fixture nginx of refresh_tests.sh, in the servers' namespace.
server_nginx_start() { NET_PID=$SERVER_NET_PID nginx_start "$1"; }

# tinyproxy in the servers' namespace, logging every request line to
# $E2E_OUT/tinyproxy-$1/tinyproxy.log.
tinyproxy_start() {
  local dir=$E2E_OUT/tinyproxy-$1 i
  command -v tinyproxy >/dev/null || fail "tinyproxy is missing (scripts/install-deps.sh installs it)"
  mkdir -p "$dir"
  cat >"$dir/tinyproxy.conf" <<CONF
Port $PROXY_PORT
Listen $PROXY_ADDRESS
Timeout 30
MaxClients 16
LogFile "$dir/tinyproxy.log"
LogLevel Info
Allow 10.77.0.0/24
DisableViaHeader Yes
CONF
  nsenter -t "$SERVER_NET_PID" -n tinyproxy -d -c "$dir/tinyproxy.conf" </dev/null >>"$dir/tinyproxy.out" 2>&1 &
  local pid=$!
  echo "$pid" >"$dir/pid"
  echo "$pid" >>"$E2E_OUT/clients.pids"
  for ((i = 0; i < 50; i++)); do
    [[ -n $(nsenter -t "$SERVER_NET_PID" -n ss -Hltn "sport = :$PROXY_PORT" 2>/dev/null) ]] && return 0
    kill -0 "$pid" 2>/dev/null || fail "tinyproxy did not start: $(tail -3 "$dir/tinyproxy.out" "$dir/tinyproxy.log")"
    sleep 0.1
  done
  fail "tinyproxy does not listen on $PROXY_ADDRESS:$PROXY_PORT"
}

# The request lines tinyproxy logged.
proxy_requests() { grep -o 'Request (file descriptor [0-9]*): .*' "$E2E_OUT/tinyproxy-$1/tinyproxy.log" 2>/dev/null | sed 's/^[^:]*: //'; }

wait_for_proxy_request() {
  local name=$1 pattern=$2 limit=$3 i
  for ((i = 0; i < limit * 5; i++)); do
    proxy_requests "$name" | grep -qE -- "$pattern" && return 0
    sleep 0.2
  done
  return 1
}

# weather_1's light text ends at x < 80 for the forecast, >= 95 for the failure line.
weather_line_edge() {
  local shot
  shot=$(screenshot "$1")
  crop_box "$shot" 129 110 136 20 "$2" "$3" "$E2E_OUT/$1_line.png"
  text_right_edge "$E2E_OUT/$1_line.png"
}

proxy_test_setup() {
  trap 'clear_system_proxy' EXIT
  trap 'exit 1' TERM
  require_free_ports
  server_network
  # The runner removed the data folder before the test, so the program
  # installs its templates afresh; the pointer stays off the widget.
  xdotool mousemove 10 10
  log "networks ready"
}

test_proxy_from_internet_settings_carries_both_requests() {
  proxy_test_setup
  server_nginx_start proxy_via
  tinyproxy_start proxy_via
  set_system_proxy "$PROXY_ADDRESS:$PROXY_PORT" "<local>"
  start_app_in_net
  local widget folder
  folder=$(widget_data_folder)
  widget=$(wait_for_window FormMain) || fail "no FormMain window"
  read -r wx wy _ <<<"$(window_geometry "$widget")"

  wait_for_proxy_request proxy_via '^GET http://127\.0\.0\.1:8766/ HTTP/1\.1$' 20 ||
    fail "the location request did not pass the proxy: $(proxy_requests proxy_via)"
  wait_for_proxy_request proxy_via '^GET http://127\.0\.0\.1:8765/data/101210101\.html HTTP/1\.1$' 20 ||
    fail "the forecast request did not pass the proxy: $(proxy_requests proxy_via)"
  wait_for_request proxy_via '^[0-9.]+ 8765 "GET /data/101210101.html HTTP/1.1" 200$' 10 >/dev/null ||
    fail "the forecast was not served: $(access_log proxy_via)"
  log "tinyproxy: $(proxy_requests proxy_via | tr '\n' '|')"

  local i
  for ((i = 0; i < 40; i++)); do
    [[ $(ini_value "$folder/CacheInfo.ini" chuanYi_content) == 天气冷* ]] && break
    sleep 0.25
  done
  [[ $(ini_value "$folder/CacheInfo.ini" city) == 杭州 ]] || fail "the located city's forecast was not stored"
  [[ $(ini_value "$folder/CacheInfo.ini" weather_1) == 小雪 ]] || fail "the forecast was not stored"
  sleep 1.5
  local edge
  edge=$(weather_line_edge proxy_via "$wx" "$wy")
  ((edge < 80)) || fail "weather_1 shows a long text (the failure line?), ending at x $edge"
  [[ $(proxy_requests proxy_via | wc -l) -eq 2 ]] || fail "other requests passed the proxy: $(proxy_requests proxy_via)"
  # The refresh over, the idle widget maps no part of WinHTTP.
  local pid mapped=""
  pid=$(pgrep -f 'TolvaneWeather\.exe' | head -1)
  [[ -n $pid ]] || fail "no program process"
  for ((i = 0; i < 20; i++)); do
    mapped=$(grep -iE 'winhttp|wininet|jscript' "/proc/$pid/maps" | awk '{print $NF}' | sort -u)
    [[ -z $mapped ]] && break
    sleep 0.25
  done
  [[ -z $mapped ]] || fail "still mapped after the refresh: $mapped"
}

test_proxy_bypass_list_sends_the_servers_host_directly() {
  proxy_test_setup
  # The servers on the program's own loopback; the proxy runs but must see nothing.
  nginx_start proxy_bypass
  tinyproxy_start proxy_bypass
  set_system_proxy "$PROXY_ADDRESS:$PROXY_PORT" "<local>;127.0.0.*"
  start_app_in_net
  wait_for_window FormMain >/dev/null || fail "no FormMain window"
  wait_for_request proxy_bypass '^[0-9.]+ 8766 "GET / HTTP/1.1" 200$' 20 >/dev/null ||
    fail "no direct location request: $(access_log proxy_bypass)"
  wait_for_request proxy_bypass '^[0-9.]+ 8765 "GET /data/101210101.html HTTP/1.1" 200$' 20 >/dev/null ||
    fail "no direct forecast request: $(access_log proxy_bypass)"
  sleep 0.5
  [[ -z $(proxy_requests proxy_bypass) ]] || fail "the proxy saw requests: $(proxy_requests proxy_bypass)"
}

test_proxy_stopped_shows_the_failure_line_and_retries_after_30_seconds() {
  proxy_test_setup
  server_nginx_start proxy_down
  # The proxy is set but not running: its address refuses the connection.
  set_system_proxy "$PROXY_ADDRESS:$PROXY_PORT" ""
  log "proxy set"
  # The first refresh starts right before the window shows, so the last look
  # that finds no window bounds the failure's time from below.
  local started widget="" i now
  started=$(date +%s.%N)
  start_app_in_net
  for ((i = 0; i < 200; i++)); do
    now=$(date +%s.%N)
    widget=$(xdotool search --onlyvisible --name '^FormMain$' 2>/dev/null | head -1)
    [[ -n $widget ]] && break
    started=$now
    sleep 0.1
  done
  [[ -n $widget ]] || fail "no FormMain window"
  read -r wx wy _ <<<"$(window_geometry "$widget")"
  local edge seen_at=""
  for ((i = 0; i < 60; i++)); do
    edge=$(weather_line_edge proxy_down "$wx" "$wy")
    if ((edge >= 95)); then
      seen_at=$(date +%s.%N)
      break
    fi
    sleep 0.2
  done
  [[ -n $seen_at ]] || fail "no failure line in weather_1 (text ends at x $edge)"
  log "failure line seen"

  # The proxy comes back: the retry passes it, 30 s after the failure.
  tinyproxy_start proxy_down
  local line at
  line=$(wait_for_request proxy_down ' 8766 "GET / HTTP/1.1" 200$' 35) ||
    fail "no retry through the proxy within 35 s: $(proxy_requests proxy_down)"
  at=${line%% *}
  local timing
  timing=$(awk -v a="$at" -v b="$started" -v s="$seen_at" 'BEGIN {printf "%.2f s after the window showed, %.2f s after the failure line did", a - b, a - s}')
  log "retry $timing: $line"
  # The failure came after the window was still missing and before its line showed.
  # The upper bound leaves a busy machine 5 s to start the request; a retry
  # that waited for the next refresh instead would come minutes later.
  awk -v a="$at" -v b="$started" -v s="$seen_at" 'BEGIN {exit !(a - b >= 29.5 && a - s <= 35)}' ||
    fail "the retry came $timing, not 30 s after the failure"
  wait_for_proxy_request proxy_down '^GET http://127\.0\.0\.1:8765/data/101210101\.html HTTP/1\.1$' 10 ||
    fail "the retry fetched no forecast through the proxy: $(proxy_requests proxy_down)"
}
