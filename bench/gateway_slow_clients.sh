#!/usr/bin/env bash
# Normal requests while slow and silent clients hold connections: wrk asks
# for a cached forecast (a new connection per request, as the widget makes
# them) while bench/slow_clients.py holds 2,000 connections that send a
# request head one byte every 2 s and 1,000 that send nothing, from 200
# loopback addresses, reopening each one the server closes. Once against one
# tw_gateway alone (no nginx in front), once against nginx alone serving the
# same document as a static file. Prints the p50 and p99 latency of the
# normal requests with and without the attackers (target for the gateway:
# p99 under 100 ms with them).
#
#   bench/gateway_slow_clients.sh [seconds per run (20)] [slow (2000)] [silent (1000)]
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
seconds=${1:-20}
slow=${2:-2000}
silent=${3:-1000}

# wrk is for the benchmarks only; the tests do not need it.
command -v wrk >/dev/null || { apt-get update -qq >/dev/null && apt-get install -y -qq wrk >/dev/null; }
cmake --preset native >/dev/null
cmake --build --preset native --target tw_gateway tw_fake_upstream >/dev/null
ulimit -n 20000

dir=$ROOT/build/bench-slow-clients
rm -rf "$dir"
mkdir -p "$dir/static/data"
bin=$ROOT/build/native/gateway
upstream=28890 gateway=28880 static=28867

source "$ROOT/bench/gateway_common.sh"

"$bin/tw_fake_upstream" --fixtures "$ROOT/tests/unit/gateway/fixtures" --port $upstream 2>"$dir/upstream.log" &
pids+=($!)
wait_port $upstream
# The gateway's own defaults for every limit and time-out.
cat >"$dir/gateway.conf" <<EOF
listen = 127.0.0.1:$gateway
provider = open-meteo
open_meteo_url = http://127.0.0.1:$upstream
ip_database = none
EOF
"$bin/tw_gateway" --config "$dir/gateway.conf" 2>"$dir/gateway.log" &
pids+=($!)
wait_port $gateway
get $gateway /data/101010100.html >"$dir/static/data/101010100.html"
size=$(stat -c %s "$dir/static/data/101010100.html")
grep -q '"cityid"' "$dir/static/data/101010100.html" || { echo "the gateway gave no forecast"; exit 1; }

# nginx alone, as a distribution ships it (no limits of its own added).
cat >"$dir/nginx.conf" <<EOF
worker_processes 1;
pid "$dir/nginx.pid";
error_log "$dir/nginx-error.log" crit;
events { worker_connections 8192; }
http {
  client_body_temp_path "$dir/temp-body";
  proxy_temp_path "$dir/temp-proxy";
  fastcgi_temp_path "$dir/temp-fastcgi";
  uwsgi_temp_path "$dir/temp-uwsgi";
  scgi_temp_path "$dir/temp-scgi";
  access_log off;
  server {
    listen 127.0.0.1:$static backlog=4096;
    location / { root "$dir/static"; default_type "application/json; charset=utf-8"; }
  }
}
EOF
as_user="" # workers as our own user, so a private checkout stays reachable
[[ $EUID -eq 0 ]] && as_user="user $(id -un) $(id -gn);"
nginx -p "$dir" -e "$dir/nginx-error.log" -c "$dir/nginx.conf" -g "daemon off; $as_user" &
pids+=($!)
wait_port $static

cat >"$dir/close.lua" <<EOF
wrk.headers["Connection"] = "close"
EOF

# $1 name, $2 port: wrk alone, then wrk while the attackers hold their connections.
run() {
  wrk -t1 -c10 -d${seconds}s --latency -s "$dir/close.lua" "http://127.0.0.1:$2/data/101010100.html" \
    >"$dir/$1-quiet.txt"
  python3 bench/slow_clients.py "$2" "$slow" "$silent" $((seconds + 10)) >"$dir/$1-attackers.txt" &
  local attackers=$!
  sleep 8 # every attacker connected and settled
  wrk -t1 -c10 -d${seconds}s --latency -s "$dir/close.lua" "http://127.0.0.1:$2/data/101010100.html" \
    >"$dir/$1-attacked.txt"
  wait "$attackers"
}
echo "document $size bytes; $seconds s per run; 10 wrk connections, a new connection per request;"
echo "attackers: $slow slow (a head byte every 2 s), $silent silent, from 200 addresses"
run gateway $gateway
run nginx $static

p() { awk -v q="$2" '$1 == q {print $2}' "$dir/$1.txt"; }
rps() { awk '/^Requests\/sec/ {print $2}' "$dir/$1.txt"; }
problems() { awk '/Non-2xx|Socket errors/ {printf "%s; ", $0}' "$dir/$1.txt"; }
echo
echo "| Figure | tw_gateway alone | nginx alone, static file |"
echo "|---|---|---|"
echo "| p50, no attackers | $(p gateway-quiet 50%) | $(p nginx-quiet 50%) |"
echo "| p99, no attackers | $(p gateway-quiet 99%) | $(p nginx-quiet 99%) |"
echo "| p50, attackers held | $(p gateway-attacked 50%) | $(p nginx-attacked 50%) |"
echo "| **p99, attackers held** | **$(p gateway-attacked 99%)** | **$(p nginx-attacked 99%)** |"
echo "| requests/s, attackers held | $(rps gateway-attacked) | $(rps nginx-attacked) |"
echo "| attackers | $(cat "$dir/gateway-attackers.txt") | $(cat "$dir/nginx-attackers.txt") |"
for run in gateway-quiet gateway-attacked nginx-quiet nginx-attacked; do
  [[ -z $(problems $run) ]] || echo "$run: $(problems $run)"
done
