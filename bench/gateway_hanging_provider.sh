#!/usr/bin/env bash
# The gateway (QWeather, every part) in front of a provider stand-in that
# misbehaves, counted in requests and timed with wrk:
#
#  1. hang: the weather now, air and warnings never answer (the forecast
#     does). Every city of the table is asked once (its forecast cached, its
#     parts due), then wrk asks all 447 cities at random for N s: the p50 and
#     p99 of those requests and of /healthz, and how many part requests
#     reached the stand-in meanwhile (the breakers bound them).
#  2. slow part: the parts take 5 s (inside their 10 s limit, beyond the
#     3 s fetch_wait): a city's second request, 6 s after its first, carries them.
#  3. one part answering 500: every city asked every 10 s for 180 s: the air
#     requests made.
#  4. outage: the provider stopped for 120 s (cache_ttl 60 s, so forecasts
#     come due) while every city is asked every 10 s: the requests counted
#     against the month's budget meanwhile, and what the cities got.
#
#  5. everything hangs: every endpoint, the forecast too. With state_dir and
#     cache_ttl 30 s, every city is asked once and measured with a healthy
#     provider; then, every forecast due, the provider hangs and the cached
#     cities are measured at once (from the first second of the hang); then
#     the gateway is restarted on its state, the provider still hanging, and
#     measured again. A city that has a document answers with it at once and
#     refreshes behind it (stale-while-revalidate); only a city without one
#     waits up to fetch_wait.
#
#   bench/gateway_hanging_provider.sh [seconds of wrk (20)] [wrk connections (8)]
#   (PHASES="1 4" runs only those; all five take about 17 minutes here)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
seconds=${1:-20}
connections=${2:-8}
phases=" ${PHASES:-1 2 3 4 5} "

command -v wrk >/dev/null || { apt-get update -qq >/dev/null && apt-get install -y -qq wrk >/dev/null; }
cmake --preset native >/dev/null
cmake --build --preset native --target tw_gateway tw_fake_upstream >/dev/null
ulimit -n 20000

dir=$ROOT/build/bench-hanging-provider
rm -rf "$dir"
mkdir -p "$dir"
bin=$ROOT/build/native/gateway
upstream=28990 gateway=28980

source "$ROOT/bench/gateway_common.sh"

grep -oP '^\s*\{"\K[0-9]{9}(?=")' gateway/CityTableData.cpp >"$dir/cities.txt"
urls() { sed "s|.*|http://127.0.0.1:$gateway/data/&.html|" "$dir/cities.txt"; }
# Every city once, 32 at a time; prints the statuses as "count status" lines.
ask_all() { urls | xargs -P 32 -n 1 curl -s -o /dev/null -w '%{http_code}\n' --max-time 30 | sort | uniq -c | tr -s ' \n' ' '; }
part_count() { get $upstream /_control/part-counts | awk -v p="$1" '$1 == p {print $2}' | grep . || echo 0; }
budget_used() { get $gateway /healthz | grep -oP '"used":\K[0-9]+'; }

start_upstream() {
  "$bin/tw_fake_upstream" --fixtures "$ROOT/tests/unit/gateway/fixtures" --port $upstream \
    --key bench-key --threads 64 --slow-seconds 5 2>>"$dir/upstream.log" &
  upstream_pid=$!
  pids+=($upstream_pid)
  wait_port $upstream
}
# $1 name, then extra configuration lines
start_gateway() {
  local name=$1
  shift
  {
    echo "listen = 127.0.0.1:$gateway"
    echo "provider = qweather"
    echo "qweather_url = http://127.0.0.1:$upstream"
    echo "qweather_key = bench-key"
    echo "ip_database = none"
    printf '%s\n' "$@"
  } >"$dir/$name.conf"
  "$bin/tw_gateway" --config "$dir/$name.conf" 2>"$dir/gateway-$name.log" &
  gateway_pid=$!
  pids+=($gateway_pid)
  wait_port $gateway
}
stop_gateway() { kill "$gateway_pid"; wait "$gateway_pid" 2>/dev/null || true; }
mode() { get $upstream "/_control/mode?set=$1" >/dev/null; }

cat >"$dir/cities.lua" <<EOF
local cities = {}
for line in io.lines("$dir/cities.txt") do cities[#cities + 1] = line end
request = function()
  return wrk.format("GET", "/data/" .. cities[math.random(#cities)] .. ".html")
end
EOF

start_upstream

# $1 name: wrk over every city at random (8 connections) with /healthz asked beside it.
measure() {
  wrk -t1 -c"$connections" -d${seconds}s --latency -s "$dir/cities.lua" "http://127.0.0.1:$gateway" >"$dir/$1-cities.txt" &
  local wrk_pid=$!
  sleep 1
  wrk -t1 -c1 -d$((seconds - 2))s --latency "http://127.0.0.1:$gateway/healthz" >"$dir/$1-healthz.txt"
  wait $wrk_pid
}
p() { awk -v q="$2" '$1 == q {print $2}' "$dir/$1.txt"; }
report() {
  echo "$2: cities p50 $(p $1-cities 50%), p99 $(p $1-cities 99%), max $(awk '/Latency/ {print $4}' "$dir/$1-cities.txt"), $(awk '/^Requests\/sec/ {print $2}' "$dir/$1-cities.txt") requests/s$(awk '/Non-2xx|Socket errors/ {printf "; %s", $0}' "$dir/$1-cities.txt"); /healthz p50 $(p $1-healthz 50%), p99 $(p $1-healthz 99%)"
}

if [[ $phases == *" 1 "* ]]; then
echo "== 1. the parts hang"
start_gateway healthy
warm=$(ask_all)
measure healthy
report healthy "a healthy provider (every part cached)"
stop_gateway
mode parts-hang
start_gateway hang
warm=$(ask_all)
before=$(( $(part_count now) + $(part_count air) + $(part_count warnings) ))
measure hang
after=$(( $(part_count now) + $(part_count air) + $(part_count warnings) ))
echo "first round with the parts hanging (each city's first request waits for its forecast): $warm"
report hang "the parts hanging (every city cached, its parts due)"
echo "part requests that reached the provider during the $seconds s run: $((after - before))"
stop_gateway
mode ok

fi
if [[ $phases == *" 2 "* ]]; then
echo "== 2. the parts take 5 s"
mode parts-slow
start_gateway slow
parts_of() { get $gateway "$1" | grep -o '"now":\|"air":\|"warnings":' | tr -d '":' | tr '\n' ' ' || true; }
first=$(parts_of /data/101190101.html)
sleep 6
second=$(parts_of /data/101190101.html)
echo "first request (waits at most fetch_wait, 3 s): parts [${first}]; 6 s later: parts [${second}]"
stop_gateway
mode ok

fi
if [[ $phases == *" 3 "* ]]; then
echo "== 3. the air answers 500, every city asked every 10 s for 180 s"
mode air-error
start_gateway airerror
before=$(part_count air)
for round in $(seq 18); do
  started=$SECONDS
  ask_all >/dev/null
  sleep $((10 - (SECONDS - started) > 0 ? 10 - (SECONDS - started) : 0))
done
echo "air requests in 180 s: $(($(part_count air) - before)) (now: $(part_count now), warnings: $(part_count warnings))"
stop_gateway
mode ok

fi
if [[ $phases == *" 4 "* ]]; then
echo "== 4. the provider down 120 s, every city asked every 10 s, monthly_budget 50000, cache_ttl 60 s"
start_gateway outage "monthly_budget = 50000" "cache_ttl = 60s"
ask_all >/dev/null
sleep 2
used_before=$(budget_used)
kill "$upstream_pid"
wait "$upstream_pid" 2>/dev/null || true
statuses=""
for round in $(seq 12); do
  started=$SECONDS
  statuses=$(ask_all)
  sleep $((10 - (SECONDS - started) > 0 ? 10 - (SECONDS - started) : 0))
done
used_during=$(($(budget_used) - used_before))
start_upstream
for round in $(seq 9); do
  started=$SECONDS
  after_statuses=$(ask_all)
  sleep $((10 - (SECONDS - started) > 0 ? 10 - (SECONDS - started) : 0))
done
echo "requests counted against the budget during the 120 s outage: $used_during; the last round then: $statuses"
echo "90 s after the provider is back: $after_statuses; used this month $(budget_used) of 50000"
stop_gateway
fi
if [[ $phases == *" 5 "* ]]; then
echo "== 5. every endpoint hangs: cached cities from the first second, and after a restart on state_dir"
mkdir -p "$dir/state"
mode ok
start_gateway swr "state_dir = $dir/state" "cache_ttl = 30s"
warm=$(ask_all)
measure swr-healthy
sleep 31  # every forecast due
mode hang
measure swr-hang
stop_gateway
start_gateway swr-restart "state_dir = $dir/state" "cache_ttl = 30s"
measure swr-restart
stop_gateway
mode ok
echo "first round (healthy): $warm"
report swr-healthy "a healthy provider (every city cached)"
report swr-hang "every endpoint hanging, every forecast due, from the first second"
report swr-restart "restarted on state_dir, every endpoint still hanging"
fi
