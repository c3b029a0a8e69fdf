#!/usr/bin/env bash
# nginx (the repository's site template, filled by nginx-conf.sh) in front of
# two gateway copies and the provider stand-in, everything on loopback:
#   - the copies share the widget's 447 cities by the hash of the path: each
#     city is fetched by one copy only;
#   - random codes that are no city pass through nginx without pushing a
#     single real document out of its cache;
#   - with one copy stopped, every city (and the location page) still
#     answers, from the other.
#
#   gateway_front_test.sh <tw_gateway> <tw_fake_upstream> <fixtures folder> [unknown codes]
#
# TW_DEPLOY_DIR names another folder of nginx templates (to measure an older
# site file against the same traffic).
set -uo pipefail
gateway=$1 upstream=$2 fixtures=$3 unknown=${4:-30000}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
deploy=${TW_DEPLOY_DIR:-$root/gateway/deploy}
command -v nginx >/dev/null || { echo "FAIL: nginx is missing (scripts/install-deps.sh installs it)"; exit 1; }
command -v curl >/dev/null || { echo "FAIL: curl is missing (scripts/install-deps.sh installs it)"; exit 1; }

dir=$(mktemp -d)
pids=()
cleanup() {
  local p
  # nginx's master ends its workers on TERM (on KILL they would stay).
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
fatal() {
  echo "FAIL: $*"
  tail -5 "$dir"/*.log 2>/dev/null
  exit 1
}

listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
# Below Linux's ephemeral ports (from 32768): a client's connection there
# (another test's, run beside this one) would make the bind fail while
# nothing listens.
free_port() {
  local p
  for ((p = 20000 + RANDOM % 12000; ; p++)); do
    listening "$p" || { echo "$p"; return; }
  done
}
wait_port() {
  local i
  for ((i = 0; i < 300; i++)); do
    listening "$1" && return 0
    sleep 0.1
  done
  fatal "nothing listens on $1"
}
# Another free port than those already taken by this test.
taken=()
new_port() {
  local p
  while :; do
    p=$(free_port)
    [[ " ${taken[*]} " != *" $p "* ]] && break
  done
  taken+=("$p")
  echo "$p"
}

up_port=$(new_port) front_port=$(new_port) location_port=$(new_port)
gw_ports=("$(new_port)" "$(new_port)")

"$upstream" --fixtures "$fixtures" --port "$up_port" 2>"$dir/upstream.log" &
pids+=($!)
wait_port "$up_port"

gw_pids=()
for i in 0 1; do
  cat >"$dir/gateway-$i.conf" <<CONF
listen = 127.0.0.1:${gw_ports[$i]}
threads = 8
provider = open-meteo
open_meteo_url = http://127.0.0.1:$up_port
ip_database = none
cache_ttl = 30m
# a loaded machine may take its time: no city may get 503 for it here
fetch_wait = 30s
upstream_timeout = 30s
CONF
  "$gateway" --config "$dir/gateway-$i.conf" 2>"$dir/gateway-$i.log" &
  gw_pids+=($!)
  pids+=($!)
done
wait_port "${gw_ports[0]}"
wait_port "${gw_ports[1]}"

mkdir "$dir/nginx"
"$deploy/nginx-conf.sh" standalone "$dir/nginx" "127.0.0.1:$front_port" "127.0.0.1:$location_port" \
  "127.0.0.1:${gw_ports[0]} 127.0.0.1:${gw_ports[1]}" 1 || fatal "nginx-conf.sh failed"
start_nginx() {
  # Started as root, nginx would run its workers as "nobody", who may not
  # enter the temporary folder: they run as the test's user.
  local as_user=""
  [[ $EUID -eq 0 ]] && as_user="user $(id -un) $(id -gn);"
  nginx -p "$dir/nginx" -e "$dir/nginx/nginx-error.log" -c "$dir/nginx/nginx.conf" \
    -g "daemon off; $as_user" >>"$dir/nginx.log" 2>&1 &
  nginx_pid=$!
  pids+=("$nginx_pid")
  wait_port "$front_port"
}
start_nginx

mapfile -t cities < <(grep -oP '^\s+\{"\K[0-9]{9}' "$root/gateway/CityTableData.cpp" | sort -u)
[[ ${#cities[@]} == 447 ]] || fatal "read ${#cities[@]} city codes from CityTableData.cpp, not 447"

# Asks nginx for every code on standard input (over one keep-alive
# connection; with "parallel", eight at a time); prints "<code> <status>
# <X-Cache>" a line.
ask() {
  local code config=$dir/curl.conf parallel=()
  [[ ${1:-} != parallel ]] || parallel=(--parallel --parallel-max 8)
  : >"$config"
  while read -r code; do
    printf 'url = "http://127.0.0.1:%s/data/%s.html"\noutput = "/dev/null"\n' "$front_port" "$code" >>"$config"
  done
  curl --silent --no-progress-meter --max-time 300 "${parallel[@]}" --config "$config" \
    --write-out '%{url} %{http_code} %header{x-cache} %header{cache-control}\n' |
    sed -E 's|^.*/data/([0-9]+)\.html |\1 |'
}
count() { awk -v want="$1" '$2 " " $3 == want' | wc -l; }
cached_files() { find "$dir/nginx/cache" -type f | wc -l; }
cities_of() { curl --silent --max-time 10 "http://127.0.0.1:$1/healthz" | grep -oP '"cities":\K[0-9]+'; }
provider_requests() {
  curl --silent --max-time 10 "http://127.0.0.1:$up_port/_control/counts" | awk '{n += $2} END {print n + 0}'
}

# Both copies up: each city goes to one of them, and the provider is asked
# once a city.
first=$(printf '%s\n' "${cities[@]}" | ask)
[[ $(count "200 MISS" <<<"$first") == 447 ]] || fail "not every city answered 200 from the gateways: $(awk '$2 != 200' <<<"$first" | head -3)"
shares=("$(cities_of "${gw_ports[0]}")" "$(cities_of "${gw_ports[1]}")")
echo "cities by copy: ${shares[0]} and ${shares[1]}"
((shares[0] > 0 && shares[1] > 0 && shares[0] + shares[1] == 447)) ||
  fail "the copies hold ${shares[0]} and ${shares[1]} cities, not a partition of 447"
[[ $(provider_requests) == 447 ]] || fail "the provider was asked $(provider_requests) times for 447 cities"

# Codes that are no city, each asked once (a "9" first: every real code
# starts with "10"; the multiplier is prime to 10^8, so no code repeats).
start=$SECONDS
attack=$(awk -v n="$unknown" 'BEGIN { for (i = 1; i <= n; i++) printf "9%08d\n", (i * 48271 + 12345) % 100000000 }' | ask parallel)
echo "$unknown unknown codes through nginx in $((SECONDS - start)) s: $(count "404 MISS" <<<"$attack") answered 404"
[[ $(count "404 MISS" <<<"$attack") == "$unknown" ]] || fail "not every unknown code got 404 past the cache: $(awk '$2 != 404 || $3 != "MISS"' <<<"$attack" | head -3)"
sleep 2 # the cache manager's round, which would evict past max_size
after=$(printf '%s\n' "${cities[@]}" | ask)
# A document's max-age follows its parts' next change: one whose part was
# due as it was asked may have been stored for seconds only (or not at all),
# which is no eviction. The others must all still be there.
kept=$(awk 'match($0, /max-age=[0-9]+/) && substr($0, RSTART + 8, RLENGTH - 8) + 0 >= 600 {print $1}' <<<"$first")
long=$(grep -c . <<<"$kept")
lost=$(awk 'NR == FNR {keep[$1]; next} ($1 in keep) && ($2 != 200 || $3 != "HIT")' <(echo "$kept") <(echo "$after"))
lost_count=$(grep -c . <<<"$lost")
echo "nginx's cache after them: $(cached_files) files ($(du -sh "$dir/nginx/cache" | cut -f 1)), $((long - lost_count)) of the $long cities stored for 10 minutes or more still cached"
((long >= 400)) || fail "only $long of 447 cities came with a max-age of 10 minutes or more"
((lost_count == 0)) || fail "$lost_count real cities left nginx's cache: $(head -3 <<<"$lost")"
(($(cached_files) <= 447)) || fail "nginx's cache holds $(cached_files) files, more than the 447 documents"
[[ $(provider_requests) == 447 ]] || fail "the provider was asked again: $(provider_requests)"

# One copy stops; with nginx's cache emptied every request reaches a copy,
# and the other copy answers for all the cities, fetching those it lacked.
kill -TERM "${gw_pids[0]}"
wait "${gw_pids[0]}" 2>/dev/null
kill -QUIT "$nginx_pid"
wait "$nginx_pid" 2>/dev/null
rm -rf "$dir/nginx/cache"
start_nginx
failover=$(printf '%s\n' "${cities[@]}" | ask)
echo "with one copy stopped: $(count "200 MISS" <<<"$failover") of 447 cities answered"
[[ $(count "200 MISS" <<<"$failover") == 447 ]] || fail "cities without an answer: $(awk '$2 != 200' <<<"$failover" | head -3)"
[[ $(cities_of "${gw_ports[1]}") == 447 ]] || fail "the remaining copy holds $(cities_of "${gw_ports[1]}") cities, not 447"
page=$(curl --silent --max-time 30 --write-out '%{http_code}' --output /dev/null "http://127.0.0.1:$location_port/")
[[ $page == 200 ]] || fail "the location page with one copy stopped: $page"
# It fetched only the stopped copy's cities: its own were in its memory.
[[ $(provider_requests) == $((447 + shares[0])) ]] ||
  fail "the provider was asked $(provider_requests) times, not 447 + ${shares[0]}"

if ((failures > 0)); then
  tail -5 "$dir"/*.log "$dir/nginx/nginx-error.log" 2>/dev/null
  echo "gateway front: $failures failures"
  exit 1
fi
echo "gateway front: ok"
