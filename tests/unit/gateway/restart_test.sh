#!/usr/bin/env bash
# The real gateway restarted while its provider is down: it still serves the
# last good document it kept on disk, marked stale, and it stops promptly
# while a fetch hangs.
#
#   restart_test.sh <tw_gateway> <tw_fake_upstream> <fixtures folder>
set -uo pipefail
gateway=$1 upstream=$2 fixtures=$3
dir=$(mktemp -d)
pids=()
cleanup() {
  local p
  # The stand-in may sit in a minute-long slow answer: no reason to wait for it.
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  echo "--- gateway log"
  cat "$dir"/gateway-*.log 2>/dev/null
  exit 1
}

# Below Linux's ephemeral ports (from 32768): a client's connection there
# (another test's, run beside this one) would make the bind fail while
# nothing listens.
free_port() {
  local p
  for ((p = 20000 + RANDOM % 12000; ; p++)); do
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
  done
}
wait_port() {
  local i
  for ((i = 0; i < 100; i++)); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  fail "nothing listens on $1"
}
get() {
  exec 3<>"/dev/tcp/127.0.0.1/$1" || return 1
  printf 'GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' "$2" >&3
  timeout 20 cat <&3 | tr -d '\r'
  exec 3<&-
}

gw_port=$(free_port)
up_port=$(free_port)
[[ $up_port != "$gw_port" ]] || up_port=$((gw_port + 1))
mkdir "$dir/state"
cat >"$dir/gateway.conf" <<CONF
listen = 127.0.0.1:$gw_port
threads = 4
provider = open-meteo
open_meteo_url = http://127.0.0.1:$up_port
ip_database = none
state_dir = $dir/state
cache_ttl = 2s
fetch_wait = 2s
upstream_timeout = 20s
CONF

start_gateway() {
  "$gateway" --config "$dir/gateway.conf" 2>"$dir/gateway-$1.log" &
  gw_pid=$!
  pids+=("$gw_pid")
  wait_port "$gw_port"
}
stop_gateway() {
  local started=$SECONDS
  kill -TERM "$gw_pid"
  wait "$gw_pid"
  local rc=$?
  # Its fetches hang for a minute (upstream_timeout 20 s): a stop that waited
  # for them would take that long; one that aborts them takes a second or two.
  ((SECONDS - started < 10)) || fail "the gateway took $((SECONDS - started)) s to stop"
  [[ $rc == 0 ]] || fail "the gateway ended with $rc"
}

"$upstream" --fixtures "$fixtures" --port "$up_port" --slow-seconds 60 2>"$dir/upstream.log" &
up_pid=$!
pids+=("$up_pid")
wait_port "$up_port"

start_gateway first
good=$(get "$gw_port" /data/101190101.html)
[[ $(head -1 <<<"$good") == "HTTP/1.1 200 OK" ]] || fail "no first document: $(head -1 <<<"$good")"
[[ -f $dir/state/101190101.forecast ]] || fail "the document was not kept on disk"
stop_gateway

kill "$up_pid"
wait "$up_pid" 2>/dev/null
sleep 2.5 # past the time to live: the restarted gateway asks the dead provider
start_gateway second
again=$(get "$gw_port" /data/101190101.html)
[[ $(head -1 <<<"$again") == "HTTP/1.1 200 OK" ]] || fail "after the restart: $(head -1 <<<"$again")"
grep -qx 'X-Forecast-Stale: 1' <<<"$again" || fail "the kept document is not marked stale"
# The forecast is what is kept; the parts beside it (the weather now, the air)
# come from requests of their own, which the dead provider no longer answers.
forecast_of() { sed '1,/^$/d' | sed -E 's/,"(now|air|warnings|warnings_notice)":.*$/}}/'; }
[[ $(forecast_of <<<"$again") == "$(forecast_of <<<"$good")" ]] || fail "the kept document differs"
grep -q "1 forecasts kept from before the start" "$dir/gateway-second.log" || fail "no line about the kept forecasts"
# The answer did not wait for the fetch (stale-while-revalidate): its failure
# lands just after it.
for _ in $(seq 50); do
  health=$(get "$gw_port" /healthz)
  grep -q '"status":"degraded"' <<<"$health" && break
  sleep 0.1
done
grep -q '"status":"degraded"' <<<"$health" || fail "healthz does not say degraded: $health"

# A provider that hangs: the stop still takes at most a few seconds.
"$upstream" --fixtures "$fixtures" --port "$up_port" --slow-seconds 60 2>>"$dir/upstream.log" &
pids+=($!)
wait_port "$up_port"
get "$up_port" "/_control/mode?set=slow" >/dev/null
get "$gw_port" /data/101010100.html >/dev/null &
pids+=($!)
sleep 0.5
stop_gateway
echo "PASS"
