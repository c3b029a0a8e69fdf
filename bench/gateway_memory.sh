#!/usr/bin/env bash
# The gateway's memory with every provider answer a valid document of about
# 1 MB (tw_fake_upstream's "big" mode: the forecast, the dressing index, the
# weather now, the warnings and the air, each with its texts grown long):
# QWeather with every part, every city of the table asked, twice, so every
# forecast, index and part is fetched and kept. Prints the resident memory at
# the start, its peak (VmHWM), and after 20 s idle, beside the bound of
# docs/gateway-operations.md (Memory) for the configuration used.
#
#   bench/gateway_memory.sh [fetch_threads (8)]
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
threads=${1:-8}

cmake --preset native >/dev/null
cmake --build --preset native --target tw_gateway tw_fake_upstream >/dev/null
ulimit -n 20000

dir=$ROOT/build/bench-memory
rm -rf "$dir"
mkdir -p "$dir"
bin=$ROOT/build/native/gateway
upstream=28991 gateway=28981
source "$ROOT/bench/gateway_common.sh"

grep -oP '^\s*\{"\K[0-9]{9}(?=")' gateway/CityTableData.cpp >"$dir/cities.txt"
cities=$(wc -l <"$dir/cities.txt")
ask_all() {
  sed "s|.*|http://127.0.0.1:$gateway/data/&.html|" "$dir/cities.txt" |
    xargs -P 32 -n 1 curl -s -o /dev/null -w '%{http_code}\n' --max-time 30 | sort | uniq -c | tr -s ' \n' ' '
}
kb() { awk -v f="$2:" '$1 == f {print $2}' "/proc/$1/status"; }

"$bin/tw_fake_upstream" --fixtures "$ROOT/tests/unit/gateway/fixtures" --port $upstream \
  --threads 64 2>>"$dir/upstream.log" &
pids+=($!)
wait_port $upstream
get $upstream "/_control/mode?set=big" >/dev/null
size=$(curl -s "http://127.0.0.1:$upstream/v7/indices/1d?type=3&location=101010100" | wc -c)
{
  echo "listen = 127.0.0.1:$gateway"
  echo "provider = qweather"
  echo "qweather_url = http://127.0.0.1:$upstream"
  echo "qweather_key = bench-key"
  echo "ip_database = none"
  echo "fetch_threads = $threads"
} >"$dir/gateway.conf"
"$bin/tw_gateway" --config "$dir/gateway.conf" 2>"$dir/gateway.log" &
pid=$!
pids+=($pid)
wait_port $gateway
start=$(kb $pid VmRSS)
first=$(ask_all)
second=$(ask_all)
# The parts are fetched in the background, a few at a time: every city is
# asked again until each has its three parts (or 5 minutes have passed).
count() { get $upstream /_control/part-counts | awk -v p="$1" '$1 == p {print $2}' | grep . || echo 0; }
rounds=2
until (($(count now) >= cities && $(count air) >= cities && $(count warnings) >= cities)) ||
  ((SECONDS > 300)); do
  ask_all >/dev/null
  rounds=$((rounds + 1))
  sleep 1
done
sleep 5
peak=$(kb $pid VmHWM) loaded=$(kb $pid VmRSS)
sleep 20
idle=$(kb $pid VmRSS)
parts=$(get $upstream /_control/part-counts | tr '\n' ' ')
# The bound (docs/gateway-operations.md): base + fetch_threads x 6 MiB + cities x 80 KiB.
bound=$((start + threads * 6 * 1024 + cities * 80))
echo "answers of $size bytes; first round: $first; second: $second; $rounds rounds; part requests: $parts"
echo "resident: start $((start / 1024)) MiB, peak $((peak / 1024)) MiB, after the rounds $((loaded / 1024)) MiB, after 20 s idle $((idle / 1024)) MiB"
echo "bound: start + $threads x 6 MiB + $cities x 80 KiB = $((bound / 1024)) MiB: peak $( ((peak <= bound)) && echo within || echo OVER)"
