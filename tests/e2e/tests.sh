# The end-to-end tests: each function drives the real program under Wine on
# the private X server, as a person would. run.sh runs each in a fresh shell,
# with the Wine processes of the prefix ended before it starts.

# The program places its window at (500, 300) on a first start; a client
# point (x, y) is the screen point (500 + x, 300 + y).
readonly APP_X=500 APP_Y=300

test_host_unit_tests_with_a_display() {
  # The window tests of the Windows host skip without a display; here they run.
  local tests=$E2E_BUILD/tests/tw_platform_tests.exe
  [[ -f $tests ]] || fail "missing $tests"
  local out
  out=$("$TW_WINE" "$tests" --gtest_brief=1 2>&1) || fail "unit tests failed: $out"
  grep -q SKIPPED <<<"$out" && fail "tests skipped although a display exists: $out"
  echo "$out" | tail -2
}

test_second_start_brings_the_first_forward_and_ends() {
  start_app >/dev/null
  local widget cover
  widget=$(wait_for_window FormMain) || fail "no FormMain window"
  # The window a second copy looks for: the application window, titled with the program's name.
  [[ $(windows_titled "岚鹊 - 天气预报" | wc -l) -eq 1 ]] || fail "no application window titled 岚鹊 - 天气预报"
  cover=$(start_xmessage 400x400+450+250 cover)
  local coverWin
  coverWin=$(wait_for_window xmessage 10) || fail "no xmessage"
  xdotool windowraise "$coverWin"
  sleep 0.5
  stacked_above "$coverWin" "$widget" || fail "the cover did not get above the widget"

  local folder before after
  folder=$(dirname "$(data_file weatherConfig.ini)")
  before=$(find "$folder" -printf '%P %s %T@\n' 2>/dev/null | sort)
  timeout 30 "$TW_WINE" "$E2E_EXE" >>"$E2E_OUT/wine.log" 2>&1
  local code=$?
  [[ $code -eq 0 ]] || fail "the second copy ended with $code"
  after=$(find "$folder" -printf '%P %s %T@\n' 2>/dev/null | sort)
  [[ $before == "$after" ]] || fail "the second copy touched the data folder"
  sleep 1
  [[ $(count_windows FormMain) -eq 1 ]] || fail "the second copy showed a window"
  stacked_above "$widget" "$coverWin" || fail "the first copy's widget was not brought forward"
  screenshot second_start >/dev/null
}

test_run_value_written_at_start_with_autorun() {
  # A folder with a blank in its name: the stored command must be quoted.
  local dir="$WINEPREFIX/drive_c/Program Files/Tolvane Weather"
  mkdir -p "$dir"
  cp "$E2E_EXE" "$dir/TolvaneWeather.exe"
  start_app "$dir/TolvaneWeather.exe" >/dev/null
  wait_for_window FormMain >/dev/null || fail "no FormMain window"
  local value expected
  value=$(reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion\Run' TolvaneWeather)
  expected='REG_EXPAND_SZ    "C:\Program Files\Tolvane Weather\TolvaneWeather.exe"'
  [[ $value == "$expected" ]] || fail "Run value is [$value], expected [$expected]"
  reset_wine

  # A path without blanks is stored as it is, and each start follows the executable's new place.
  mkdir -p "$WINEPREFIX/drive_c/Tools"
  cp "$E2E_EXE" "$WINEPREFIX/drive_c/Tools/TolvaneWeather.exe"
  start_app "$WINEPREFIX/drive_c/Tools/TolvaneWeather.exe" >/dev/null
  wait_for_window FormMain >/dev/null || fail "no FormMain window"
  value=$(reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion\Run' TolvaneWeather)
  expected='REG_EXPAND_SZ    C:\Tools\TolvaneWeather.exe'
  [[ $value == "$expected" ]] || fail "Run value is [$value], expected [$expected]"
}

test_click_on_a_transparent_pixel_reaches_the_window_below() {
  # Two X clients under the widget: one below its transparent margin, one below its panel.
  local below panel
  below=$(start_xmessage +$((APP_X - 5))+$((APP_Y + 240)) margin)
  panel=$(start_xmessage +$((APP_X + 100))+$((APP_Y + 200)) panel)
  sleep 1
  start_app >/dev/null
  local widget
  widget=$(wait_for_window FormMain) || fail "no FormMain window"
  sleep 1
  screenshot pass_through >/dev/null
  # The button of each xmessage lies 5..31 x 30..47 inside it, or 5..33 x
  # 40..65 with the fonts some machines have: (12, 44) is on it either way.
  xdotool mousemove $((APP_X + 100 + 12)) $((APP_Y + 200 + 44)) click 1
  sleep 1
  [[ -z $(xmessage_code panel) ]] || fail "a click on the opaque panel went through to the window below"
  xdotool mousemove $((APP_X - 5 + 12)) $((APP_Y + 240 + 44)) click 1
  local code
  code=$(xmessage_code margin 10)
  [[ $code == 3 ]] || fail "the click on the transparent margin did not reach the window below ($code)"
}

test_hotkey_f8_brings_the_widget_forward() {
  start_app >/dev/null
  local widget cover coverWin
  widget=$(wait_for_window FormMain) || fail "no FormMain window"
  cover=$(start_xmessage 400x400+450+250 cover)
  coverWin=$(wait_for_window xmessage 10) || fail "no xmessage"
  for round in 1 2; do
    xdotool windowraise "$coverWin"
    sleep 0.5
    stacked_above "$coverWin" "$widget" || fail "the cover did not get above the widget"
    # Wine sees keys only while one of its windows has the X focus; on Windows the key is global.
    xdotool windowfocus "$widget"
    sleep 0.3
    xdotool key F8
    sleep 1
    stacked_above "$widget" "$coverWin" || fail "F8 did not bring the widget forward (round $round)"
  done
  local shot
  shot=$(screenshot hotkey)
  # The panel's dark fill, not the white of the cover, at client point (150, 250).
  local rgb
  rgb=$(pixel "$shot" $((APP_X + 150)) $((APP_Y + 250)))
  IFS=, read -r r g b <<<"$rgb"
  ((r < 100 && g < 100 && b < 100)) || fail "the widget is not drawn in front: pixel $rgb"
}

test_dragging_the_panel_moves_the_window() {
  start_app >/dev/null
  local widget
  widget=$(wait_for_window FormMain) || fail "no FormMain window"
  sleep 0.5
  xdotool mousemove $((APP_X + 150)) $((APP_Y + 250))
  sleep 0.2
  xdotool mousedown 1
  for step in 1 2 3 4; do
    xdotool mousemove $((APP_X + 150 + step * 10)) $((APP_Y + 250 + step * 5))
    sleep 0.15
  done
  xdotool mouseup 1
  sleep 0.5
  read -r x y w h <<<"$(window_geometry "$widget")"
  [[ "$x $y" == "$((APP_X + 40)) $((APP_Y + 20))" ]] || fail "window at $x,$y after a drag by 40,20"
}

test_pointer_enter_and_leave_follow_the_opaque_pixels() {
  # The widget draws its tool strip while it has the pointer. The pointer
  # starts off the widget. A fresh Wine server believes it at the screen's
  # centre, on the panel, until X reports a movement: so it moves once more
  # when the window is there.
  xdotool mousemove 0 0
  start_app >/dev/null
  wait_for_window FormMain >/dev/null || fail "no FormMain window"
  xdotool mousemove 2 2 sleep 0.1 mousemove 0 0
  sleep 0.5
  strip_blue() {
    local shot rgb
    shot=$(screenshot "$1")
    rgb=$(pixel "$shot" $((APP_X + 275)) $((APP_Y + 100)))
    echo "${rgb##*,}"
  }
  local blue tries
  # Wine may learn only a moment later that the pointer left the centre, and
  # the widget hides its strip on the next leave check.
  for tries in $(seq 10); do
    blue=$(strip_blue hover_none)
    ((blue < 10)) && break
    xdotool mousemove 1 1 sleep 0.1 mousemove 0 0
    sleep 0.3
  done
  ((blue < 10)) || fail "strip shown before the pointer came (blue $blue)"
  xdotool mousemove $((APP_X + 150)) $((APP_Y + 150))
  sleep 0.7
  blue=$(strip_blue hover_panel)
  ((blue >= 15)) || fail "strip not shown with the pointer on the panel (blue $blue)"
  # Across the gap between panel and strip, then onto the strip: never a leave.
  for x in 250 258 262 266 275; do
    xdotool mousemove $((APP_X + x)) $((APP_Y + 100))
    sleep 0.15
  done
  sleep 0.5
  blue=$(strip_blue hover_strip)
  ((blue >= 15)) || fail "strip hidden on the way from the panel onto it (blue $blue)"
  # A transparent pixel is outside the window: a leave.
  xdotool mousemove $((APP_X + 20)) $((APP_Y + 250))
  sleep 0.7
  blue=$(strip_blue hover_left)
  ((blue < 10)) || fail "strip still shown with the pointer on a transparent pixel (blue $blue)"
}

test_close_request_ends_the_program_with_code_0() {
  rm -f "$E2E_OUT/close.rc"
  (
    timeout 45 "$TW_WINE" "$E2E_EXE" >>"$E2E_OUT/wine.log" 2>&1
    echo $? >"$E2E_OUT/close.rc"
  ) </dev/null >/dev/null 2>&1 &
  wait_for_window FormMain >/dev/null || fail "no FormMain window"
  # Without /F, taskkill asks the program's windows to close, as the system does.
  "$TW_WINE" taskkill /IM TolvaneWeather.exe >>"$E2E_OUT/wine.log" 2>&1
  local i
  for ((i = 0; i < 80; i++)); do
    [[ -s $E2E_OUT/close.rc ]] && break
    sleep 0.25
  done
  [[ -s $E2E_OUT/close.rc ]] || fail "the program did not end after the close request"
  [[ $(cat "$E2E_OUT/close.rc") == 0 ]] || fail "exit code $(cat "$E2E_OUT/close.rc")"
  [[ $(count_windows FormMain) -eq 0 ]] || fail "FormMain still shown"
}
