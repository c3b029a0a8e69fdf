# End-to-end test of the next hours: the real program under Wine asks
# Debian's nginx for a forecast document carrying "hourly" and "minutely"
# (written by the test relative to the moment, so the minutes are true), and
# says what the minute data says in its line; the line changes when the
# served data changes, and goes when the data grows 30 minutes old with the
# network down, by the widget's own clock. The line is read as a screen
# reader reads it (helpers/a11y_client.cpp). Uses the helpers of
# refresh_tests.sh and accessibility_tests.sh.

E2E_BUDGET_test_the_line_follows_the_served_minutes_and_goes_when_they_are_old=300

# nh_serve folder start first-wet last-wet: the forecast of fixtures/data
# for 101210101 with 24 hours from the current hour (dry) and 24 steps of
# 5 minutes from `start` (Unix seconds), rain from step first-wet to last-wet.
nh_serve() {
  local folder=$1
  mkdir -p "$folder/data"
  cp "$REFRESH_FIXTURES/location.html" "$folder/"
  python3 - "$REFRESH_FIXTURES/data/101210101.html" "$folder/data/101210101.html" "$2" "$3" "$4" <<'EOF'
import json, sys, time
source, target, start, first, last = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
doc = json.load(open(source, encoding="utf-8"))
hour = int(time.time()) // 3600 * 3600
doc["weatherinfo"]["hourly"] = [
    {"time": hour + 3600 * i, "temp": 5 - abs(i - 12) // 3, "weather": "阴", "code": "104", "pop": 10, "precip": 0}
    for i in range(24)]
doc["weatherinfo"]["minutely"] = {
    "time": start, "step": 300, "summary": "",
    "steps": [{"precip": 0.1 if first <= i <= last else 0.0, "kind": "rain"} for i in range(24)]}
tmp = target + ".tmp"
open(tmp, "w", encoding="utf-8").write(json.dumps(doc, ensure_ascii=False))
import os
os.replace(tmp, target)
EOF
}

# Waits up to $2 seconds until the widget's accessible tree has (or, with $3
# "absent", has not) a line matching $1; fails with the tree otherwise.
nh_wait_line() {
  local pattern=$1 limit=$2 want=${3:-present} tree=$E2E_OUT/next_hours_tree.txt i
  for ((i = 0; i < limit; i++)); do
    a11y_client tree FormMain >"$tree"
    if grep -Eq -- "$pattern" "$tree"; then
      [[ $want == present ]] && return 0
    else
      [[ $want == absent ]] && return 0
    fi
    sleep 1
  done
  fail "after ${limit}s the line '$pattern' is not $want:
$(cat "$tree")"
}

test_the_line_follows_the_served_minutes_and_goes_when_they_are_old() {
  [[ -x $E2E_BUILD/tests/tw_a11y_client.exe ]] || fail "tw_a11y_client.exe is not built"
  require_free_ports
  local folder served=$E2E_OUT/next_hours_served now
  folder=$(widget_data_folder)
  clean_widget_state "$folder"

  # Rain from the sixth step: 25 minutes from the data's moment, which is now.
  now=$(date +%s)
  nh_serve "$served" "$now" 5 23
  nginx_start next_hours "$served"
  start_app_in_net
  wait_for_window FormMain >/dev/null || fail "no FormMain window"
  wait_for_request next_hours '^[0-9.]+ 8765 "GET /data/101210101.html HTTP/1.1" 200$' 30 >/dev/null ||
    fail "no forecast request: $(access_log next_hours)"
  # Counted down by the widget's clock: 25 minutes, or 24 once a minute has passed.
  nh_wait_line '^ +text "2[45]分钟后有小雨"$' 30
  # Its own file beside the cache, and the cache as it always was.
  [[ -f $folder/NextHours.ini ]] || fail "no NextHours.ini in the data folder"
  grep -aq 'MINUTELY' "$folder/NextHours.ini" || fail "NextHours.ini holds no minute data"
  ! grep -aqi 'hourly\|minutely' "$folder/CacheInfo.ini" || fail "the cache holds the next hours"

  # The data changes: it rains now and stops in 40 minutes. A refresh asked
  # for by the client brings it.
  now=$(date +%s)
  nh_serve "$served" "$now" 0 7
  a11y_client act FormMain 刷新 none 0 >/dev/null
  nh_wait_line '^ +text "小雨将持续约40分钟"$' 30

  # Data that is 28.5 minutes old at the refresh, raining: shown while fresh,
  # then gone by itself with the network down (no refresh brings anything).
  now=$(date +%s)
  nh_serve "$served" $((now - 1710)) 0 23
  a11y_client act FormMain 刷新 none 0 >/dev/null
  nh_wait_line '^ +text "小雨将持续1小时以上"$' 20
  nginx_stop next_hours
  nh_wait_line "小雨将持续|分钟后有" 150 absent
  clean_widget_state "$folder"
}
