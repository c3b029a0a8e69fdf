#!/usr/bin/env bash
# What an operator of the gateway sees, on the real program and its provider
# stand-in (QWeather's form, every part), all on loopback:
#   - /metrics passes `promtool check metrics` (Prometheus' own linter) and
#     holds the families the alert rules read; the rules pass
#     `promtool check rules`;
#   - a forecast whose wind direction and weather text hold characters GBK
#     cannot hold is served (200) with the stand-in, one log line per field
#     and city however often it is fetched;
#   - --check on the untouched sample names the reason, the user and the fix
#     for the IP database, and the same for a file the service user may not read.
#
#   gateway_operations_test.sh <tw_gateway> <tw_fake_upstream> <fixtures folder>
#
# TW_METRICS_SAMPLE=FILE keeps the /metrics page checked (for the docs).
set -uo pipefail
gateway=$1 upstream=$2 fixtures=$3
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
for tool in promtool curl; do
  command -v $tool >/dev/null || { echo "FAIL: $tool is missing (scripts/install-deps.sh installs it)"; exit 1; }
done

dir=$(mktemp -d)
pids=()
cleanup() {
  local p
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
  tail -20 "$dir"/*.log 2>/dev/null
  exit 1
}

listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
# Below Linux's ephemeral ports (from 32768): see gateway_front_test.sh.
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

# The recorded answers, Hangzhou's first day with an emoji for its wind
# direction and one after its weather text.
mkdir "$dir/fixtures"
cp "$fixtures"/* "$dir/fixtures/"
sed -i '0,/"windDirDay": "西北风"/s//"windDirDay": "🌀"/; 0,/"textDay": "多云"/s//"textDay": "多云😀"/' \
  "$dir/fixtures/qweather-7d.json"
grep -q '🌀' "$dir/fixtures/qweather-7d.json" || fatal "the fixture was not changed"

gw_port=$(free_port)
up_port=$(free_port)
[[ $up_port != "$gw_port" ]] || up_port=$((gw_port + 1))
mkdir "$dir/state"
cat >"$dir/gateway.conf" <<CONF
listen = 127.0.0.1:$gw_port
threads = 4
provider = qweather
qweather_url = http://127.0.0.1:$up_port
ip_database = none
state_dir = $dir/state
cache_ttl = 2s
fetch_wait = 5s
monthly_budget = 10000000
CONF

"$upstream" --fixtures "$dir/fixtures" --port "$up_port" 2>"$dir/upstream.log" &
pids+=($!)
wait_port "$up_port"
TW_GATEWAY_QWEATHER_KEY=test-key "$gateway" --config "$dir/gateway.conf" 2>"$dir/gateway.log" &
pids+=($!)
wait_port "$gw_port"

get() { curl -s --max-time 20 "http://127.0.0.1:$gw_port$1"; }
status() { curl -s -o /dev/null -w '%{http_code}' --max-time 20 "http://127.0.0.1:$gw_port$1"; }

# --- Text outside GBK: served with the stand-in, logged once per field and city.
for round in 1 2 3; do
  code=$(status /data/101210101.html)
  [[ $code == 200 ]] || fail "round $round: the forecast with an emoji wind direction answered $code"
  sleep 2.2 # past cache_ttl: the next round fetches again
done
doc=$(get /data/101210101.html)
grep -q '"wind1":"□"' <<<"$doc" || fail "wind1 is not the stand-in: $doc"
grep -q '"weather1":"多云□' <<<"$doc" || fail "weather1 lost its stand-in: $doc"
fetches=$(curl -s "http://127.0.0.1:$up_port/_control/counts" | awk '{n += $2} END {print n + 0}')
((fetches >= 2)) || fail "the forecast was fetched $fetches times, not again after cache_ttl"
lines=$(grep -c 'windDirDay of 101210101 杭州: 1 character(s) GBK cannot hold (U+1F300) shown as □' "$dir/gateway.log")
[[ $lines == 1 ]] || fail "$lines log lines for windDirDay of 101210101 after $fetches fetches, not 1"
[[ $(grep -c 'textDay of 101210101' "$dir/gateway.log") == 1 ]] || fail "no single line for textDay"
grep -q 'is empty' "$dir/gateway.log" && fail "a member was refused as empty"

# --- /metrics: more cities, an unknown code, the parts landing behind.
for code in 101010100 101020100 000000000; do status /data/$code.html >/dev/null; done
sleep 1
status /data/101010100.html >/dev/null
get /metrics >"$dir/metrics.txt"
[[ -n ${TW_METRICS_SAMPLE:-} ]] && cp "$dir/metrics.txt" "$TW_METRICS_SAMPLE"
echo "--- promtool check metrics"
if promtool check metrics <"$dir/metrics.txt" >"$dir/promtool.out" 2>&1; then
  cat "$dir/promtool.out"
  echo "(no findings)"
else
  cat "$dir/promtool.out"
  fail "promtool check metrics found faults"
fi
for series in \
  'tw_gateway_provider_requests_total{endpoint="forecast",outcome="ok"}' \
  'tw_gateway_provider_requests_total{endpoint="now",outcome="ok"}' \
  'tw_gateway_provider_breaker_open{endpoint="warnings"} 0' \
  'tw_gateway_budget_part_used_requests{part="air"}' \
  'tw_gateway_budget_left_requests ' \
  'tw_gateway_budget_projected_requests ' \
  'tw_gateway_parts_left_out_total{part="air",reason="pending"}' \
  'tw_gateway_text_stand_ins_total{field="windDirDay"}' \
  'tw_gateway_documents_kept{part="forecast",age="within_ttl"}' \
  'tw_gateway_document_oldest_age_seconds{part="forecast"}' \
  'tw_gateway_served_document_age_seconds_count{part="forecast"}' \
  'tw_gateway_answers_total{status="404"} 1'; do
  grep -qF "$series" "$dir/metrics.txt" || fail "/metrics has no $series"
done
ok_forecast=$(awk '$1 == "tw_gateway_provider_requests_total{endpoint=\"forecast\",outcome=\"ok\"}" {print $2}' "$dir/metrics.txt")
((ok_forecast >= 3)) || fail "forecast requests ok: ${ok_forecast:-none}, not at least 3"
# /healthz as its callers read it.
get /healthz | grep -q '"status":"ok"' || fail "/healthz: $(get /healthz)"

echo "--- promtool check rules"
promtool check rules "$root/gateway/deploy/alerts.yml" || fail "the alert rules do not pass promtool"
if promtool test rules --help >/dev/null 2>&1 && [[ -f $here/gateway_alerts_test.yml ]]; then
  (cd "$root" && promtool test rules "$here/gateway_alerts_test.yml") || fail "the alert rules' tests fail"
fi

# --- --check: the untouched sample, then a file the service user may not read.
sample=$root/gateway/deploy/gateway.conf
if [[ ! -e /var/lib/tw-gateway/ip2region.db ]]; then
  "$gateway" --config "$sample" --check >"$dir/check.out" 2>&1
  rc=$?
  echo "--- --check of the sample (exit $rc)"
  cat "$dir/check.out"
  [[ $rc == 1 ]] || fail "--check of the sample ended with $rc"
  grep -qF "cannot read the IP database /var/lib/tw-gateway/ip2region.db: No such file or directory (checked as user $(id -un) (uid $(id -u)), group $(id -gn) (gid $(id -g))); install it, as root: tw-gateway-ip-database $sample" "$dir/check.out" ||
    fail "--check does not name the reason, the user and the fix"
fi
if [[ $(id -u) == 0 ]] && command -v setpriv >/dev/null; then
  mkdir -m 0755 "$dir/srv"
  chmod 0755 "$dir"
  printf 'x' >"$dir/srv/ip2region.db"
  chmod 0600 "$dir/srv/ip2region.db"
  sed -e "s|^ip_database = .*|ip_database = $dir/srv/ip2region.db|" -e "s|^state_dir = .*|state_dir = $dir/state|" \
    -e "s|^listen = .*|listen = 127.0.0.1:$(free_port)|" "$dir/gateway.conf" >"$dir/srv/gateway.conf"
  chmod 0644 "$dir/srv/gateway.conf"
  TW_GATEWAY_QWEATHER_KEY=test-key setpriv --reuid=nobody --regid=nogroup --clear-groups \
    "$gateway" --config "$dir/srv/gateway.conf" --check >"$dir/check-nobody.out" 2>&1
  rc=$?
  echo "--- --check as nobody (exit $rc)"
  cat "$dir/check-nobody.out"
  [[ $rc == 1 ]] || fail "--check as nobody ended with $rc"
  grep -qF "cannot read the IP database $dir/srv/ip2region.db: Permission denied (checked as user nobody (uid 65534), group nogroup (gid 65534)); let nobody read it: chmod 0644 $dir/srv/ip2region.db" "$dir/check-nobody.out" ||
    fail "--check as nobody does not say why and how to fix the IP database"
  grep -qF "cannot use state_dir $dir/state: Permission denied (checked as user nobody" "$dir/check-nobody.out" ||
    fail "--check as nobody does not name the state folder"
fi

if ((failures)); then
  echo "--- gateway log"
  tail -30 "$dir/gateway.log"
  exit 1
fi
echo "PASS"
