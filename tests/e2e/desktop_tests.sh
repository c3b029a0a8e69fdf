# End-to-end tests of the widget's life on the desktop: a stored position off
# every screen opens on screen, a visible one (negative included) is kept,
# and a resume from sleep starts a refresh. The screen is Xvfb's one monitor
# of 1024 x 768 at (0, 0). Helpers of program_tests.sh (seed_settings) and
# refresh_tests.sh (the private network and nginx) serve here too.

# The test-only program that sends the widget's application window a message as the system would.
send_message() {
  local tool=$E2E_BUILD/tests/tw_send_message.exe
  [[ -f $tool ]] || fail "missing $tool"
  in_net "$TW_WINE" "$tool" TolvaneWeatherApplication "$@" 2>>"$E2E_OUT/wine.log" | tr -d '\r'
}

# The widget's geometry once its window shows: "x y width height".
widget_geometry() {
  local widget
  widget=$(wait_for_window FormMain) || fail "no FormMain window"
  sleep 0.5
  window_geometry "$widget"
}

test_stored_position_far_off_screen_opens_fully_on_screen() {
  local config x y w h sw sh
  read -r sw sh < <(xwininfo -root | awk '/Width:/ {w=$NF} /Height:/ {h=$NF} END {print w, h}')
  while read -r left top; do
    reset_wine
    seed_settings "formLeft=$left" "formTop=$top"
    config=$(data_file weatherConfig.ini)
    start_app >/dev/null
    read -r x y w h <<<"$(widget_geometry)"
    log "stored at $left,$top: opened at $x,$y (${w}x$h) on a ${sw}x$sh screen"
    ((x >= 0 && y >= 0 && x + w <= sw && y + h <= sh)) ||
      fail "stored at $left,$top, the widget opened at $x,$y (${w}x$h), not fully on the ${sw}x$sh screen"
    # Nothing is written before the close: the stored place is still the old one.
    grep -qa $'^formLeft='"$left"$'\r$' "$config" || fail "formLeft rewritten while running: $(grep -a '^form' "$config")"
    screenshot "off_screen_${left}_$top" >/dev/null
  done <<'EOF'
5000 4000
-3000 -2000
EOF
  # The close stores where the widget is now.
  close_app_and_wait
  grep -qa $'^formLeft='"$x"$'\r$' "$config" && grep -qa $'^formTop='"$y"$'\r$' "$config" ||
    fail "the close did not store $x,$y: $(grep -a '^form' "$config")"
}

test_partly_visible_negative_position_opens_where_stored() {
  # 150 px of the 291 px wide widget lie left of the screen; its top edge and
  # 141 px of its width are on it: visible, so the place is kept exactly.
  seed_settings formLeft=-150 formTop=200
  start_app >/dev/null
  local x y
  read -r x y _ <<<"$(widget_geometry)"
  screenshot negative_position >/dev/null
  [[ "$x $y" == "-150 200" ]] || fail "stored at -150,200, the widget opened at $x,$y"
}

test_resume_from_sleep_starts_a_refresh_within_10_seconds() {
  require_free_ports
  local folder
  folder=$(widget_data_folder)
  clean_widget_state "$folder"
  nginx_start resume
  start_app_in_net
  wait_for_window FormMain >/dev/null || fail "no FormMain window"
  local forecast='^[0-9.]+ 8765 "GET /data/101210101.html HTTP/1.1" 200$'
  wait_for_request resume "$forecast" 20 >/dev/null || fail "no first refresh: $(access_log resume)"
  sleep 2
  [[ $(access_log resume | grep -cE "$forecast") -eq 1 ]] || fail "more than the first refresh: $(access_log resume)"

  # WM_POWERBROADCAST (0x218) with PBT_APMRESUMEAUTOMATIC (0x12), as after a wake-up.
  local sent answer
  sent=$(date +%s.%N)
  answer=$(send_message 0x218 0x12 0) || fail "the resume message was not delivered"
  [[ $answer == 1 ]] || fail "the program answered the resume with $answer"
  local i count=0
  for ((i = 0; i < 50; i++)); do
    count=$(access_log resume | grep -cE "$forecast")
    ((count >= 2)) && break
    sleep 0.2
  done
  local at
  at=$(access_log resume | grep -E "$forecast" | sed -n 2p)
  at=${at%% *}
  ((count >= 2)) || fail "no refresh within 10 s of the resume: $(access_log resume)"
  log "the refresh after the resume asked for the forecast $(awk -v a="$at" -v s="$sent" 'BEGIN {printf "%.2f", a - s}') s after it"
  awk -v a="$at" -v s="$sent" 'BEGIN {exit !(a - s <= 10)}' || fail "the refresh came later than 10 s after the resume"
  # One refresh per resume.
  sleep 6
  count=$(access_log resume | grep -cE "$forecast")
  ((count == 2)) || fail "$count forecast requests after one resume: $(access_log resume)"
  nginx_stop resume
  clean_widget_state "$folder"
}
