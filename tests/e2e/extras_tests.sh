# End-to-end test of the parts beside the forecast: the real program under
# Wine asks nginx, nginx the gateway (QWeather here, since Open-Meteo has no
# warnings for China), the gateway the provider stand-in, which answers the
# weather now, one yellow 暴雨 warning and the air quality. Uses the helpers of
# gateway_tests.sh and refresh_tests.sh.

# The badge's fill, 4 px inside its right end on its middle row, and the air
# tag's, in the widget's units (the panel stands at (60, 39), 196 wide; the
# band 98 below its top).
readonly EX_BADGE_X=252 EX_BADGE_Y=21
readonly EX_AIR_X=$((60 + 108 + 4)) EX_AIR_Y=$((39 + 98 + 6 + 11))
readonly EX_YELLOW=255,255,0
# The warning ends on a whole minute 45 to 105 s after the start, and the test
# watches it end.
E2E_BUDGET_test_widget_shows_the_weather_now_a_yellow_warning_and_the_air_until_the_warning_ends=180

# The colour of the widget's point ($3, $4) in screenshot $2 of window $1.
ex_pixel() {
  local left top
  read -r left top _ <<<"$(window_geometry "$1")"
  pixel "$2" $((left + $3)) $((top + $4))
}

test_widget_shows_the_weather_now_a_yellow_warning_and_the_air_until_the_warning_ends() {
  local GW_PROVIDER=qweather
  gw_start extras "qweather_url = http://127.0.0.1:$GW_UPSTREAM_PORT" \
    "qweather_key = e2e-test-key"
  # A short-lived warning: it ends 45-105 s from now (a whole minute), well
  # after the widget has it.
  local ends
  ends=$(gw_body $GW_UPSTREAM_PORT "/_control/warning-end?in=45" | cut -d' ' -f1)
  [[ $ends =~ ^[0-9]+$ ]] || fail "the provider stand-in set no warning end: [$ends]"
  local folder window
  folder=$(widget_data_folder)
  clean_widget_state "$folder"
  start_app_in_net
  window=$(wait_for_window FormMain) || fail "no FormMain window"
  gw_wait_for_city 南京 40

  # The parts are written key by key after the forecast's, the warnings'
  # count last: on a busy machine it lands a moment after the city.
  local cache=$folder/CacheInfo.ini i
  for ((i = 0; i < 80; i++)); do
    [[ $(ini_value "$cache" warn_count) == 1 ]] && break
    sleep 0.25
  done
  expect_ini_values "$cache" <<EOF
now_temp 7
now_weather 阴
warn_count 1
warn1_title 暴雨黄色预警
warn1_level yellow
warn1_sender 南京市气象台
air_aqi 86
air_category 良
EOF
  [[ $(ini_value "$cache" warn_notice) == *developer.qweather.com* ]] || fail "no QWeather notice in the cache"
  local requests
  requests=$(grep -c 'GET /data/' "$GW_DIR/tw-gateway-access.log")

  sleep 1.5
  local shot
  shot=$(screenshot extras_with_warning)
  [[ $(ex_pixel "$window" "$shot" $EX_BADGE_X $EX_BADGE_Y) == "$EX_YELLOW" ]] ||
    fail "no yellow badge at ($EX_BADGE_X, $EX_BADGE_Y): $(ex_pixel "$window" "$shot" $EX_BADGE_X $EX_BADGE_Y)"
  [[ $(ex_pixel "$window" "$shot" $EX_AIR_X $EX_AIR_Y) == "$EX_YELLOW" ]] ||
    fail "no air tag in the colour of 良: $(ex_pixel "$window" "$shot" $EX_AIR_X $EX_AIR_Y)"

  # The warning ends; the widget hides its badge by its own clock, with no refresh.
  local wait=$((ends - $(date +%s) + 4))
  ((wait > 0)) && sleep "$wait"
  shot=$(screenshot extras_after_the_end)
  [[ $(ex_pixel "$window" "$shot" $EX_BADGE_X $EX_BADGE_Y) != "$EX_YELLOW" ]] ||
    fail "the badge is still shown after the warning's end"
  [[ $(grep -c 'GET /data/' "$GW_DIR/tw-gateway-access.log") == "$requests" ]] || fail "the widget refreshed meanwhile"
  [[ $(ex_pixel "$window" "$shot" $EX_AIR_X $EX_AIR_Y) == "$EX_YELLOW" ]] ||
    fail "the air tag went with the warning"
  clean_widget_state "$folder"
}
