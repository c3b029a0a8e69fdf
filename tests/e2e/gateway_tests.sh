# End-to-end tests of the forecast gateway: the real program under Wine asks
# nginx (the repository's gateway/deploy/nginx.conf.in) on 127.0.0.1:8765 and
# :8766, nginx asks tw_gateway, tw_gateway asks tw_fake_upstream, which
# answers with recorded Open-Meteo forecasts moved to today. All of it runs in
# the tests' private network namespace (refresh_tests.sh's helpers).
#
# Every request reaches nginx from 127.0.0.1; in these tests nginx stands for
# a front proxy that saw the client as 114.114.114.114 (a Nanjing address in
# the IP database) and says so in X-Forwarded-For, which the gateway believes
# because nginx's address is its trusted proxy.

readonly GW_ROOT=$E2E_DIR/../..
readonly GW_BIN=$GW_ROOT/build/native/gateway
readonly GW_PORT=18780 GW_UPSTREAM_PORT=18790
readonly GW_IP_DB=$GW_ROOT/build/deps/node_modules/ip2region/data/ip2region.db
readonly GW_CLIENT=114.114.114.114

# Starts a program in the namespace in the background, its output to file $1;
# nsenter becomes the program, so GW_LAST_PID is the program's own pid, noted
# for the runner to end.
gw_spawn() {
  local log=$1
  shift
  local -a enter=()
  [[ -z $NET_PID ]] || enter=(nsenter -t "$NET_PID" -n)
  "${enter[@]}" "$@" </dev/null >>"$log" 2>&1 &
  GW_LAST_PID=$!
  echo "$GW_LAST_PID" >>"$E2E_OUT/clients.pids"
}

# One GET inside the namespace with bash's own /dev/tcp; prints the whole answer.
gw_http() {
  in_net bash -c 'exec 3<>"/dev/tcp/127.0.0.1/$1" || exit 1
    printf "GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n" "$2" >&3
    timeout 70 cat <&3' _ "$1" "$2"
}
gw_status() { gw_http "$1" "$2" | head -1 | tr -d '\r'; }
gw_body() { gw_http "$1" "$2" | tr -d '\r' | sed '1,/^$/d'; }

gw_wait_port() {
  local i
  for ((i = 0; i < 50; i++)); do
    port_listening "$1" && return 0
    sleep 0.1
  done
  fail "nothing listens on $1"
}

# Starts the provider stand-in, one gateway and nginx for test $1; further
# arguments are extra lines for the gateway's configuration. The provider is
# open-meteo unless GW_PROVIDER names another.
gw_start() {
  local name=$1
  shift
  [[ -x $GW_BIN/tw_gateway && -x $GW_BIN/tw_fake_upstream ]] || fail "build the native preset first"
  [[ -f $GW_IP_DB ]] || fail "no IP database: run scripts/install-deps.sh"
  require_free_ports
  local dir=$E2E_OUT/gw-$name
  mkdir -p "$dir"
  GW_DIR=$dir
  gw_upstream_start
  {
    echo "listen = 127.0.0.1:$GW_PORT"
    echo "threads = 8"
    echo "provider = ${GW_PROVIDER:-open-meteo}"
    echo "open_meteo_url = http://127.0.0.1:$GW_UPSTREAM_PORT"
    echo "ip_database = $GW_IP_DB"
    echo "trusted_proxies = 127.0.0.1"
    echo "upstream_timeout = 3s"
    printf '%s\n' "$@"
  } >"$dir/gateway.conf"
  gw_spawn "$dir/gateway.log" "$GW_BIN/tw_gateway" --config "$dir/gateway.conf"
  gw_wait_port $GW_PORT

  "$GW_ROOT/gateway/deploy/nginx-conf.sh" standalone "$dir" 127.0.0.1:8765 127.0.0.1:8766 127.0.0.1:$GW_PORT 1
  sed -i "s|\$proxy_add_x_forwarded_for|\"$GW_CLIENT, \$remote_addr\"|" "$dir/tw-gateway-site.conf"
  grep -q "X-Forwarded-For \"$GW_CLIENT" "$dir/tw-gateway-site.conf" || fail "the nginx configuration has no X-Forwarded-For line to fill"
  # Started as root, nginx would run its workers as "nobody", who may not
  # reach a checkout under a private folder: they run as the tests' user.
  local as_user=""
  [[ $EUID -eq 0 ]] && as_user="user $(id -un) $(id -gn);"
  gw_spawn "$dir/nginx.out" nginx -p "$dir" -e "$dir/nginx-error.log" -c "$dir/nginx.conf" \
    -g "daemon off; $as_user"
  gw_wait_port 8765
  gw_wait_port 8766
}

gw_upstream_start() {
  gw_spawn "$GW_DIR/upstream.log" "$GW_BIN/tw_fake_upstream" --fixtures "$GW_ROOT/tests/unit/gateway/fixtures" \
    --port $GW_UPSTREAM_PORT --slow-seconds 10
  GW_UPSTREAM_PID=$GW_LAST_PID
  gw_wait_port $GW_UPSTREAM_PORT
}

gw_upstream_stop() {
  kill "$GW_UPSTREAM_PID" 2>/dev/null
  local i
  for ((i = 0; i < 50; i++)); do
    port_listening $GW_UPSTREAM_PORT || return 0
    sleep 0.1
  done
  fail "the provider stand-in does not end"
}

gw_upstream_mode() { gw_http $GW_UPSTREAM_PORT "/_control/mode?set=$1" >/dev/null; }
# Forecast requests the provider stand-in has seen, all places together.
gw_upstream_fetches() { gw_body $GW_UPSTREAM_PORT /_control/counts | awk '{n += $2} END {print n + 0}'; }

# Waits up to $2 seconds until the widget's cache names city $1.
gw_wait_for_city() {
  local cache=$(widget_data_folder)/CacheInfo.ini i
  for ((i = 0; i < $2 * 4; i++)); do
    [[ $(ini_value "$cache" city) == "$1" && -n $(ini_value "$cache" chuanYi_content) ]] && return 0
    sleep 0.25
  done
  fail "the widget's cache names [$(ini_value "$cache" city)], not $1; access log: $(tail -5 "$GW_DIR/tw-gateway-access.log")"
}

# Today in Beijing as the cache writes dates, and its weekday.
gw_today() { TZ=Asia/Shanghai date +%Y-%-m-%-d; }
gw_week() {
  local names=(星期日 星期一 星期二 星期三 星期四 星期五 星期六)
  echo "${names[$(TZ=Asia/Shanghai date +%w)]}"
}

test_gateway_gives_the_widget_the_mapped_forecast_of_its_located_city() {
  gw_start located
  local folder
  folder=$(widget_data_folder)
  clean_widget_state "$folder"
  start_app_in_net
  wait_for_window FormMain >/dev/null || fail "no FormMain window"
  gw_wait_for_city 南京 30

  local cache=$folder/CacheInfo.ini
  expect_ini_values "$cache" <<EOF
week $(gw_week)
date_1 $(gw_today)
weather_1 阴
winDu_1 12℃~3℃
wind_1 西北风
fengLi_1 3级
weather_2 小雨转阴
fengLi_2 5级
weather_3 小雪转多云
winDu_3 2℃~-4℃
weather_4 雷阵雨转晴
chuanYi_title 冷
EOF
  cp "$cache" "$E2E_OUT/gateway_located_CacheInfo.ini"
  sleep 1.5
  screenshot gateway_located >/dev/null
  grep -q ' 8766 "GET / HTTP/1.1" 200' "$GW_DIR/tw-gateway-access.log" || fail "no location page: $(cat "$GW_DIR/tw-gateway-access.log")"
  grep -q ' 8765 "GET /data/101190101.html HTTP/1.1" 200' "$GW_DIR/tw-gateway-access.log" ||
    fail "no forecast for 南京 (101190101): $(cat "$GW_DIR/tw-gateway-access.log")"
  # One provider request however often the document is asked for since.
  local i
  for ((i = 0; i < 20; i++)); do
    [[ $(gw_status 8765 /data/101190101.html) == "HTTP/1.1 200 OK" ]] || fail "a repeated request failed"
  done
  [[ $(gw_upstream_fetches) == 1 ]] || fail "the provider was asked $(gw_upstream_fetches) times"
  grep -q ' 8765 "GET /data/101190101.html HTTP/1.1" 200 HIT' "$GW_DIR/tw-gateway-access.log" || fail "nginx's cache never hit"
  # No client address in the gateway's log, nor in nginx's.
  ! grep -q "$GW_CLIENT" "$GW_DIR/gateway.log" "$GW_DIR/tw-gateway-access.log" || fail "a client address was logged"
  clean_widget_state "$folder"
}

test_gateway_serves_the_last_good_forecast_while_the_provider_is_down() {
  # Documents expire after 2 s here, so the next request goes to the provider.
  gw_start down "cache_ttl = 2s" "failure_backoff = 1s"
  local folder
  folder=$(widget_data_folder)
  clean_widget_state "$folder"
  start_app_in_net
  wait_for_window FormMain >/dev/null || fail "no FormMain window"
  gw_wait_for_city 南京 30
  local good
  good=$(gw_body 8765 /data/101190101.html)

  gw_upstream_stop
  sleep 3
  local answer
  answer=$(gw_http 8765 /data/101190101.html | tr -d '\r')
  [[ $(head -1 <<<"$answer") == "HTTP/1.1 200 OK" ]] || fail "no answer while the provider is down: $(head -1 <<<"$answer")"
  grep -qx 'X-Forecast-Stale: 1' <<<"$answer" || fail "the answer is not marked stale"
  [[ $(sed '1,/^$/d' <<<"$answer") == "$good" ]] || fail "the stale document differs from the last good one"
  grep -q 'upstream down for 101190101' "$GW_DIR/gateway.log" || fail "the gateway did not try the provider"

  # The widget, started afresh on the template cache, gets that forecast too.
  restart_wine
  rm -f "$folder/CacheInfo.ini"
  start_app_in_net
  wait_for_window FormMain >/dev/null || fail "no FormMain window after the restart"
  gw_wait_for_city 南京 30
  [[ $(ini_value "$folder/CacheInfo.ini" weather_2) == 小雨转阴 ]] || fail "the widget did not store the last good forecast"
  clean_widget_state "$folder"
}

test_gateway_never_passes_on_a_garbled_forecast() {
  gw_start garbled "failure_backoff = 0s" "quota_backoff = 0s"
  gw_upstream_mode garbage
  local folder
  folder=$(widget_data_folder)
  clean_widget_state "$folder"
  start_app_in_net
  wait_for_window FormMain >/dev/null || fail "no FormMain window"
  local i
  for ((i = 0; i < 80; i++)); do
    grep -q ' 8765 "GET /data/101190101.html HTTP/1.1" 503' "$GW_DIR/tw-gateway-access.log" && break
    sleep 0.25
  done
  grep -q ' 8765 "GET /data/101190101.html HTTP/1.1" 503' "$GW_DIR/tw-gateway-access.log" ||
    fail "garbage did not become 503: $(cat "$GW_DIR/tw-gateway-access.log")"
  sleep 1
  cmp -s <(tr -d '\r' <"$folder/CacheInfo.ini") <(tr -d '\r' <"$GW_ROOT/resources/templates/CacheInfo.ini") ||
    fail "the widget's cache changed although no good forecast was to be had"

  # Every other kind of provider failure gives the same defined answer (no good forecast yet).
  local mode
  for mode in truncated huge error quota slow; do
    gw_upstream_mode "$mode"
    [[ $(gw_status 8765 /data/101020100.html) == "HTTP/1.1 503 Service Unavailable" ]] ||
      fail "provider mode $mode did not give 503"
  done
  [[ $(gw_status 8765 /data/000000000.html) == "HTTP/1.1 404 Not Found" ]] || fail "an unknown code is not 404"

  # The provider recovers; the widget's retry 30 s after its failure gets the forecast.
  gw_upstream_mode ok
  gw_wait_for_city 南京 40
  clean_widget_state "$folder"
}

# nginx keys its cache on the path as it normalises it; every other spelling
# of a city's path, asked first, must leave the city's own answer as it is.
test_gateway_other_spellings_of_a_path_never_change_the_cached_answer() {
  gw_start spellings
  local form answer
  for form in '/data/%31%30%31%30%31%30%31%30%30.html' '/data/./101010100.html' \
    '/data/x/../101010100.html' '/data//101010100.html' '/%64ata/101010100.html' \
    '/data/101010100%2ehtml' '/data/101010100.html/' '/data/1010101000.html'; do
    answer=$(gw_http 8765 "$form" | tr -d '\r')
    [[ $(head -1 <<<"$answer") == "HTTP/1.1 404 Not Found" ]] || fail "$form: $(head -1 <<<"$answer")"
    grep -qx 'Cache-Control: no-store' <<<"$answer" || fail "$form: the 404 may be cached: $answer"
  done
  # The gateway alone says the same (as for a front without this nginx).
  for form in '/data/%31%30%31%30%31%30%31%30%30.html' '/data/./101010100.html' '/data/x/../101010100.html'; do
    answer=$(gw_http $GW_PORT "$form" | tr -d '\r')
    [[ $(head -1 <<<"$answer") == "HTTP/1.1 404 Not Found" ]] || fail "gateway, $form: $(head -1 <<<"$answer")"
    grep -qx 'Cache-Control: no-store' <<<"$answer" || fail "gateway, $form: the 404 may be cached"
  done
  local i
  for i in 1 2; do
    answer=$(gw_http 8765 /data/101010100.html | tr -d '\r')
    [[ $(head -1 <<<"$answer") == "HTTP/1.1 200 OK" ]] || fail "the canonical path: $(head -1 <<<"$answer")"
  done
  grep -qx 'X-Cache: HIT' <<<"$answer" || fail "the canonical answer was not cached: $answer"
  grep -q '"cityid": *"101010100"' <<<"$answer" || fail "not the document of 101010100: $answer"
  # The query never reaches the gateway, so it cannot bust the cache.
  answer=$(gw_http 8765 '/data/101010100.html?x=1' | tr -d '\r')
  grep -qx 'X-Cache: HIT' <<<"$answer" || fail "a query missed the cache: $answer"
}
