#!/usr/bin/env bash
# Load benchmark of the forecast service on loopback: wrk plays many widgets
# at once (a new connection per request, as the widget makes them, each for a
# random city of the table) against nginx + two tw_gateway copies +
# tw_fake_upstream, and, in the same run, against the same nginx serving a
# static file of the same size. Prints requests per second, latencies, the
# ratio of the two, and the provider fetches per city (must be 1: the run is
# far shorter than the 60-minute time to live).
#
#   bench/gateway_load.sh [seconds per run (20)] [connections (200)]
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
seconds=${1:-20}
connections=${2:-200}

# wrk is for this benchmark only; the tests do not need it.
command -v wrk >/dev/null || { apt-get update -qq >/dev/null && apt-get install -y -qq wrk >/dev/null; }
scripts/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native --target tw_gateway tw_fake_upstream >/dev/null

dir=$ROOT/build/bench-gateway
rm -rf "$dir"
mkdir -p "$dir/static"
bin=$ROOT/build/native/gateway
upstream=28790 forecast=28765 location=28766 static=28767 gateways=(28780 28781)

source "$ROOT/bench/gateway_common.sh"

"$bin/tw_fake_upstream" --fixtures "$ROOT/tests/unit/gateway/fixtures" --port $upstream 2>"$dir/upstream.log" &
pids+=($!)
wait_port $upstream
servers=""
for port in "${gateways[@]}"; do
  cat >"$dir/gateway-$port.conf" <<EOF
listen = 127.0.0.1:$port
threads = 32
provider = open-meteo
open_meteo_url = http://127.0.0.1:$upstream
ip_database = $ROOT/build/deps/node_modules/ip2region/data/ip2region.db
trusted_proxies = 127.0.0.1
EOF
  "$bin/tw_gateway" --config "$dir/gateway-$port.conf" 2>"$dir/gateway-$port.log" &
  pids+=($!)
  wait_port "$port"
  servers+="127.0.0.1:$port "
done

# The repository's nginx configuration, plus one server block with the static file.
get "${gateways[0]}" /data/101010100.html >"$dir/static/doc.html"
size=$(stat -c %s "$dir/static/doc.html")
gateway/deploy/nginx-conf.sh standalone "$dir" 127.0.0.1:$forecast 127.0.0.1:$location "$servers" 2
sed -i '$d' "$dir/nginx.conf"
cat >>"$dir/nginx.conf" <<EOF
  server {
    listen 127.0.0.1:$static reuseport backlog=4096;
    access_log "$dir/access.log" tw_gateway;
    location / { root "$dir/static"; default_type "application/json; charset=utf-8"; }
  }
}
EOF
as_user="" # workers as our own user, so a private checkout stays reachable
[[ $EUID -eq 0 ]] && as_user="user $(id -un) $(id -gn);"
nginx -p "$dir" -e "$dir/nginx-error.log" -c "$dir/nginx.conf" -g "daemon off; $as_user" &
pids+=($!)
wait_port $forecast
wait_port $static

# Every city code of the table, for wrk's script.
codes=$(grep -o '{"10[0-9]\{7\}"' gateway/CityTableData.cpp | tr -d '{"' | paste -sd, -)
cat >"$dir/cities.lua" <<EOF
local codes = {$codes}
wrk.headers["Connection"] = "close"
request = function()
  return wrk.format("GET", "/data/" .. codes[math.random(#codes)] .. ".html")
end
EOF
cat >"$dir/static.lua" <<EOF
wrk.headers["Connection"] = "close"
EOF

threads=2
echo "document size $size bytes; $connections connections, $seconds s per run, a new connection per request"
echo "== warm-up: every city once through nginx and the gateways"
wrk -t$threads -c$connections -d5s -s "$dir/cities.lua" "http://127.0.0.1:$forecast" >"$dir/warmup.txt"
echo "== forecast documents: nginx + gateways"
wrk -t$threads -c$connections -d${seconds}s --latency -s "$dir/cities.lua" "http://127.0.0.1:$forecast" | tee "$dir/gateway.txt"
# Provider fetches per city so far: every city went through nginx, which
# sends each city to one copy; the direct run below bypasses that routing.
fetches=0 cities=0
for port in "${gateways[@]}"; do
  health=$(get "$port" /healthz)
  fetches=$((fetches + $(sed 's/.*"upstream_fetches":\([0-9]*\).*/\1/' <<<"$health")))
  cities=$((cities + $(sed 's/.*"cities":\([0-9]*\).*/\1/' <<<"$health")))
done
echo "== forecast documents: one gateway alone, no nginx (its own cache)"
wrk -t$threads -c$connections -d${seconds}s --latency -s "$dir/cities.lua" "http://127.0.0.1:${gateways[0]}" | tee "$dir/direct.txt"
echo "== the same size, a static file: nginx alone"
wrk -t$threads -c$connections -d${seconds}s --latency -s "$dir/static.lua" "http://127.0.0.1:$static/doc.html" | tee "$dir/static.txt"

rps() { awk '/^Requests\/sec/ {print $2}' "$1"; }
p50() { awk '$1 == "50%" {print $2}' "$1"; }
p99() { awk '$1 == "99%" {print $2}' "$1"; }
errors() { awk '/Non-2xx|Socket errors/ {print}' "$1"; }
echo
echo "| Figure | nginx + gateways | one gateway, no nginx | nginx, static file |"
echo "|---|---|---|---|"
echo "| requests/s | $(rps "$dir/gateway.txt") | $(rps "$dir/direct.txt") | $(rps "$dir/static.txt") |"
echo "| p50 latency | $(p50 "$dir/gateway.txt") | $(p50 "$dir/direct.txt") | $(p50 "$dir/static.txt") |"
echo "| p99 latency | $(p99 "$dir/gateway.txt") | $(p99 "$dir/direct.txt") | $(p99 "$dir/static.txt") |"
awk -v a="$(rps "$dir/gateway.txt")" -v d="$(rps "$dir/direct.txt")" -v b="$(rps "$dir/static.txt")" \
  'BEGIN {printf "| requests/s against the static file | %.2f | %.2f | 1 |\n", a / b, d / b}'
echo "| provider fetches / cities asked | $fetches / $cities | | |"
for run in gateway direct static; do
  [[ -z $(errors "$dir/$run.txt") ]] || echo "$run run: $(errors "$dir/$run.txt")"
done
[[ $fetches -eq $cities ]] || { echo "MORE THAN ONE FETCH PER CITY"; exit 1; }
