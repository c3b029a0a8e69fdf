#!/usr/bin/env bash
# What one nginx in front (the repository's site template) serves from its
# cache on this machine: wrk asks for random cities of the table, every
# document already cached, once over kept-alive connections (as a CDN or a
# tier of caches asks an origin) and once with a new connection per request
# (as widgets ask). The gateway behind it runs the demo provider, so nothing
# leaves the machine. Prints requests per second, latencies and how many
# requests reached the gateway during the runs (0 expected: the documents
# live 60 minutes).
#
#   bench/gateway_front_wrk.sh [seconds per run (15)] [connections (200)] [nginx workers (2)]
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
seconds=${1:-15}
connections=${2:-200}
workers=${3:-2}
command -v wrk >/dev/null || { echo "wrk is missing: apt-get install wrk"; exit 1; }
cmake --preset native >/dev/null
cmake --build --preset native --target tw_gateway >/dev/null

dir=$ROOT/build/bench-front
rm -rf "$dir"
mkdir -p "$dir"
gateway=28880 forecast=28865 location=28866

source "$ROOT/bench/gateway_common.sh"

printf 'listen = 127.0.0.1:%s\nthreads = 8\nprovider = demo\nip_database = none\n' $gateway >"$dir/gateway.conf"
build/native/gateway/tw_gateway --config "$dir/gateway.conf" 2>"$dir/gateway.log" &
pids+=($!)
wait_port $gateway
gateway/deploy/nginx-conf.sh standalone "$dir" 127.0.0.1:$forecast 127.0.0.1:$location "127.0.0.1:$gateway" "$workers"
as_user="" # workers as our own user, so a private checkout stays reachable
[[ $EUID -eq 0 ]] && as_user="user $(id -un) $(id -gn);"
nginx -p "$dir" -e "$dir/nginx-error.log" -c "$dir/nginx.conf" -g "daemon off; $as_user" &
pids+=($!)
wait_port $forecast

codes=$(grep -o '{"10[0-9]\{7\}"' gateway/CityTableData.cpp | tr -d '{"' | sort -u)
for code in $codes; do
  get $forecast "/data/$code.html" >/dev/null
done
size=$(get $forecast /data/101010100.html | wc -c)
list=$(paste -sd, <<<"$codes")
for mode in keepalive close; do
  {
    echo "local codes = {$list}"
    [[ $mode == close ]] && echo 'wrk.headers["Connection"] = "close"'
    echo 'request = function() return wrk.format("GET", "/data/" .. codes[math.random(#codes)] .. ".html") end'
  } >"$dir/$mode.lua"
done

before=$(grep -c ' MISS \| EXPIRED \| UPDATING \| STALE ' "$dir/tw-gateway-access.log" || true)
echo "document $size bytes, $(wc -w <<<"$codes") cities cached; nginx $workers workers, wrk 2 threads, $connections connections, $seconds s a run"
for mode in keepalive close; do
  echo "== $mode"
  wrk -t2 -c"$connections" -d"${seconds}s" --latency -s "$dir/$mode.lua" "http://127.0.0.1:$forecast" | tee "$dir/$mode.txt"
done
after=$(grep -c ' MISS \| EXPIRED \| UPDATING \| STALE ' "$dir/tw-gateway-access.log" || true)
rps() { awk '/^Requests\/sec/ {printf "%d", $2}' "$1"; }
pct() { awk -v p="$2" '$1 == p {print $2}' "$1"; }
echo
echo "| Connections | requests/s | p50 | p99 |"
echo "|---|---|---|---|"
echo "| kept alive | $(rps "$dir/keepalive.txt") | $(pct "$dir/keepalive.txt" 50%) | $(pct "$dir/keepalive.txt" 99%) |"
echo "| new per request | $(rps "$dir/close.txt") | $(pct "$dir/close.txt" 50%) | $(pct "$dir/close.txt" 99%) |"
echo "requests that reached the gateway during the runs: $((after - before))"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
