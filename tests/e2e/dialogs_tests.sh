# End-to-end tests of the settings dialog and the about dialog, opened from
# the widget's tool strip with the pointer, as a person would. The nginx,
# data-folder and image helpers are those of refresh_tests.sh (the runner
# sources every suite into each test).

# Moves the pointer onto the panel so the tool strip shows, along a row of
# pixels that take the pointer (panel, bridge, strip), to the strip button at
# window point ($3, $4) of the widget at ($1, $2), and leaves it there.
move_onto_strip() {
  local wx=$1 wy=$2 x=$3 y=$4 step
  xdotool mousemove $((wx + 150)) $((wy + 100))
  sleep 0.3
  for step in 200 250 258 262 266 $x; do
    xdotool mousemove $((wx + step)) $((wy + 100))
    sleep 0.1
  done
  xdotool mousemove $((wx + x)) $((wy + y))
}

# The same, then waits for the fade-in and clicks there.
click_strip_button() {
  move_onto_strip "$@"
  # The strip fades in after 0.2 s over 0.3 s.
  sleep 0.8
  xdotool click 1
}

# Waits until the program shows a window titled exactly $1; prints its id.
wait_for_dialog() {
  local title=$1 i id
  for ((i = 0; i < 40; i++)); do
    for id in $(windows_titled "$title"); do
      if xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable'; then
        echo "$id"
        return 0
      fi
    done
    sleep 0.25
  done
  return 1
}

# Waits until window $1 is no longer shown.
wait_until_hidden() {
  local i
  for ((i = 0; i < 40; i++)); do
    xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable' || return 0
    sleep 0.25
  done
  return 1
}

# Clicks at the point (x, y) of a window whose client area starts at (left, top).
click_at() {
  xdotool mousemove $(($1 + $3)) $(($2 + $4))
  sleep 0.15
  xdotool click 1
  sleep 0.5
}

test_settings_dialog_saves_city_autostart_and_hotkey_and_refreshes_for_the_city() {
  require_free_ports
  local folder
  folder=$(widget_data_folder)
  clean_widget_state "$folder"
  nginx_start dialogs_config
  start_app_in_net
  local widget wx wy
  widget=$(wait_for_window FormMain) || fail "no FormMain window"
  read -r wx wy _ <<<"$(window_geometry "$widget")"
  # The refresh at start locates the city by IP: 杭州.
  wait_for_request dialogs_config ' 8765 "GET /data/101210101.html HTTP/1.1" 200$' 20 >/dev/null ||
    fail "no refresh at start: $(access_log dialogs_config)"
  # Saving with "开机自启动" checked must write the autostart value again.
  local run_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Run'
  "$TW_WINE" reg delete "$run_key" /v TolvaneWeather /f >>"$E2E_OUT/wine.log" 2>&1
  [[ -z $(reg_value "$run_key" TolvaneWeather) ]] || fail "the Run value could not be removed"

  click_strip_button "$wx" "$wy" 276 115
  local dialog dx dy
  dialog=$(wait_for_dialog 岚屿通) || { screenshot config_missing >/dev/null; fail "no settings dialog after a click on btnConfig"; }
  read -r dx dy _ <<<"$(window_geometry "$dialog")"
  # 318 x 356 centred over the 291 x 312 widget.
  [[ "$dx $dy" == "$((wx - 13)) $((wy - 22))" ]] || fail "settings dialog at $dx,$dy, widget at $wx,$wy"
  sleep 0.3
  screenshot config_open >/dev/null

  # Province box (106, 225) 163 x 23: its list opens below, rows of 19 px;
  # position 3 is 天津 (group 03). City box (106, 259): row 3 of group 03 is 东丽.
  click_at "$dx" "$dy" 146 236
  screenshot config_provinces >/dev/null
  click_at "$dx" "$dy" 146 $((248 + 1 + 2 * 19 + 9))
  click_at "$dx" "$dy" 146 270
  screenshot config_cities >/dev/null
  click_at "$dx" "$dy" 146 $((282 + 1 + 2 * 19 + 9))
  # Hotkey box (119, 111) 150 x 23: row 6 of its list is F6.
  click_at "$dx" "$dy" 159 122
  click_at "$dx" "$dy" 159 $((134 + 1 + 5 * 19 + 9))
  screenshot config_filled >/dev/null
  local saved_at
  saved_at=$(date +%s.%N)
  click_at "$dx" "$dy" 159 322  # 保   存
  wait_until_hidden "$dialog" || { screenshot config_not_closed >/dev/null; fail "the dialog stayed open after Save"; }

  # The settings file (GBK) holds the choices.
  local config=$folder/weatherConfig.ini
  expect_ini_values "$config" <<'EOF'
city 东丽
hotKey 5
autoRun 1
isLocked 0
interval 120
EOF
  # Save wrote the autostart value with the program's path.
  local value
  value=$(reg_value "$run_key" TolvaneWeather)
  [[ $value == "REG_EXPAND_SZ    $(windows_path "$E2E_EXE")" ]] || fail "Run value after Save is [$value]"

  # Save started a refresh for the chosen city's code, without IP location.
  local line
  line=$(wait_for_request dialogs_config ' 8765 "GET /data/101030400.html HTTP/1.1" 200$' 10) ||
    fail "no forecast request for 东丽 (101030400) after Save: $(access_log dialogs_config)"
  awk -v a="${line%% *}" -v s="$saved_at" 'BEGIN {exit !(a >= s)}' || fail "the request came before Save: $line"
  [[ $(access_log dialogs_config | grep -c ' 8766 ') -eq 1 ]] || fail "IP location after Save: $(access_log dialogs_config)"
  local i
  for ((i = 0; i < 20; i++)); do
    [[ $(ini_value "$folder/CacheInfo.ini" city) == 东丽 ]] && break
    sleep 0.25
  done
  [[ $(ini_value "$folder/CacheInfo.ini" city) == 东丽 ]] || fail "the forecast for 东丽 was not stored"
  sleep 0.5
  screenshot config_saved >/dev/null

  # The new hotkey brings the widget forward; the old one (F8) is released.
  local coverWin
  start_xmessage 400x400+450+250 cover >/dev/null
  coverWin=$(wait_for_window xmessage 10) || fail "no xmessage"
  xdotool windowraise "$coverWin"
  sleep 0.5
  stacked_above "$coverWin" "$widget" || fail "the cover did not get above the widget"
  # Wine sees keys only while one of its windows has the X focus; on Windows the key is global.
  xdotool windowfocus "$widget"
  sleep 0.3
  xdotool key F8
  sleep 1
  stacked_above "$coverWin" "$widget" || fail "F8 still brings the widget forward after F6 was saved"
  xdotool key F6
  sleep 1
  stacked_above "$widget" "$coverWin" || fail "F6 did not bring the widget forward"
  screenshot config_hotkey >/dev/null
  nginx_stop dialogs_config
  clean_widget_state "$folder"
}

test_about_dialog_closes_with_its_button_and_the_widget_takes_input_again() {
  # No servers: the refresh fails without disturbing anything else.
  private_network
  local folder
  folder=$(widget_data_folder)
  clean_widget_state "$folder"
  start_app_in_net
  local widget wx wy
  widget=$(wait_for_window FormMain) || fail "no FormMain window"
  read -r wx wy _ <<<"$(window_geometry "$widget")"
  sleep 0.5

  click_strip_button "$wx" "$wy" 276 138
  local dialog dx dy
  dialog=$(wait_for_dialog 岚屿) || { screenshot about_missing >/dev/null; fail "no about dialog after a click on btmAbout"; }
  read -r dx dy _ <<<"$(window_geometry "$dialog")"
  # 297 x 342 centred over the 291 x 312 widget.
  [[ "$dx $dy" == "$((wx - 3)) $((wy - 15))" ]] || fail "about dialog at $dx,$dy, widget at $wx,$wy"
  sleep 0.3
  local shot
  shot=$(screenshot about_open)

  # The screen shows the dialog as the native tool draws it. Texts come from
  # GDI here and from FreeType there, so the part without text is compared:
  # the logo on the header's orange band.
  local tool d
  if tool=$(snapshot_tool); then
    "$tool" --dialog about --out "$E2E_OUT/about_native-alpha.png" >>"$E2E_OUT/snapshot.log" 2>&1 || fail "snapshot failed"
    convert "$E2E_OUT/about_native-alpha.png" -background "rgb($(pixel "$shot" 5 5))" -flatten "$E2E_OUT/about_native.png"
    crop_box "$shot" 10 10 117 110 "$dx" "$dy" "$E2E_OUT/about_open_logo.png"
    crop_box "$E2E_OUT/about_native.png" 10 10 117 110 0 0 "$E2E_OUT/about_native_logo.png"
    d=$(image_distance "$E2E_OUT/about_open_logo.png" "$E2E_OUT/about_native_logo.png")
    log "about dialog: distance $d to the native drawing"
    awk -v d="$d" 'BEGIN {exit !(d < 0.02)}' || fail "the about dialog does not look as drawn natively (distance $d)"
  else
    log "no native snapshot tool: the dialog's look is not compared"
  fi

  # "取   消": Button1 at (188, 303), 78 x 21.
  click_at "$dx" "$dy" $((188 + 39)) $((303 + 10))
  wait_until_hidden "$dialog" || { screenshot about_not_closed >/dev/null; fail "取   消 did not close the about dialog"; }
  screenshot about_closed >/dev/null

  # The widget takes input again: a drag on the panel moves it.
  xdotool mousemove $((wx + 150)) $((wy + 250))
  sleep 0.2
  xdotool mousedown 1
  local step
  for step in 1 2 3 4; do
    xdotool mousemove $((wx + 150 + step * 10)) $((wy + 250 + step * 5))
    sleep 0.15
  done
  xdotool mouseup 1
  sleep 0.5
  local x y
  read -r x y _ <<<"$(window_geometry "$widget")"
  [[ "$x $y" == "$((wx + 40)) $((wy + 20))" ]] || fail "the widget did not follow a drag after the dialog closed: at $x,$y"
  clean_widget_state "$folder"
}

# Presses on the widget (left top $1, $2) at window point ($3, $4), moves the
# pointer by (40, 20) in four steps and lets go.
drag_by_40_20() {
  local wx=$1 wy=$2 x=$3 y=$4 step
  xdotool mousemove $((wx + x)) $((wy + y))
  sleep 0.2
  xdotool mousedown 1
  for step in 1 2 3 4; do
    xdotool mousemove $((wx + x + step * 10)) $((wy + y + step * 5))
    sleep 0.15
  done
  xdotool mouseup 1
  sleep 0.5
}

# Opens the settings dialog from the strip of the widget at ($1, $2), clicks
# "锁定桌面 (不允许移动位置)" once (toggling it) and saves; fails unless the
# dialog closes. $3 names the screenshots.
toggle_lock_and_save() {
  local wx=$1 wy=$2 tag=$3 dialog dx dy
  click_strip_button "$wx" "$wy" 276 115
  dialog=$(wait_for_dialog 岚屿通) || { screenshot "${tag}_missing" >/dev/null; fail "$tag: no settings dialog after a click on btnConfig"; }
  read -r dx dy _ <<<"$(window_geometry "$dialog")"
  sleep 0.3
  # CheckBoxIsLocked: (43, 89), 234 x 19; its indicator sits at the left.
  click_at "$dx" "$dy" 52 98
  screenshot "${tag}_toggled" >/dev/null
  # ButtonSave: (119, 312), 80 x 20.
  click_at "$dx" "$dy" 159 322
  wait_until_hidden "$dialog" || { screenshot "${tag}_not_closed" >/dev/null; fail "$tag: the dialog stayed open after Save"; }
}

test_lock_from_the_settings_dialog_stops_dragging_and_unlock_frees_it() {
  # No servers: the refresh that Save starts fails without disturbing anything else.
  private_network
  local folder config
  folder=$(widget_data_folder)
  config=$folder/weatherConfig.ini
  clean_widget_state "$folder"
  start_app_in_net
  local widget wx wy x y
  widget=$(wait_for_window FormMain) || fail "no FormMain window"
  read -r wx wy _ <<<"$(window_geometry "$widget")"
  sleep 0.5

  toggle_lock_and_save "$wx" "$wy" lock
  [[ $(ini_value "$config" isLocked) == 1 ]] || fail "isLocked is [$(ini_value "$config" isLocked)] after saving the lock"
  # Locked: a press on the panel no longer moves the window.
  drag_by_40_20 "$wx" "$wy" 150 160
  read -r x y _ <<<"$(window_geometry "$widget")"
  screenshot locked_drag >/dev/null
  [[ "$x $y" == "$wx $wy" ]] || fail "the locked widget moved from $wx,$wy to $x,$y"

  # The strip's buttons still work: the settings button opens the dialog again,
  # where the box is checked; one more click clears it.
  toggle_lock_and_save "$wx" "$wy" unlock
  [[ $(ini_value "$config" isLocked) == 0 ]] || fail "isLocked is [$(ini_value "$config" isLocked)] after saving without the lock"
  read -r x y _ <<<"$(window_geometry "$widget")"
  [[ "$x $y" == "$wx $wy" ]] || fail "the widget moved from $wx,$wy to $x,$y while the dialog was open"
  drag_by_40_20 "$wx" "$wy" 150 160
  read -r x y _ <<<"$(window_geometry "$widget")"
  screenshot unlocked_drag >/dev/null
  [[ "$x $y" == "$((wx + 40)) $((wy + 20))" ]] || fail "the unlocked widget did not follow a drag by 40,20: at $x,$y, was at $wx,$wy"
  clean_widget_state "$folder"
}

test_save_right_after_a_failed_opening_keeps_the_city() {
  private_network
  local folder config
  folder=$(widget_data_folder)
  config=$folder/weatherConfig.ini
  clean_widget_state "$folder"
  seed_settings interval=abc "city=$(printf '东丽' | iconv -f UTF-8 -t GBK)"
  start_app_in_net
  local box widget wx wy
  box=$(wait_for_error_box) || fail "no error box at the start"
  dismiss_error_box "$box"
  widget=$(wait_for_window FormMain 20) || fail "no FormMain window"
  read -r wx wy _ <<<"$(window_geometry "$widget")"
  sleep 0.5
  click_strip_button "$wx" "$wy" 276 115
  box=$(wait_for_error_box) || { screenshot failed_opening_no_box >/dev/null; fail "no error box at the opening"; }
  screenshot failed_opening_box >/dev/null
  dismiss_error_box "$box"
  local dialog dx dy
  dialog=$(wait_for_dialog 岚屿通) || fail "no settings dialog after the failed opening"
  read -r dx dy _ <<<"$(window_geometry "$dialog")"
  sleep 0.3
  screenshot failed_opening_dialog >/dev/null
  click_at "$dx" "$dy" 159 322  # 保   存, at once
  wait_until_hidden "$dialog" || { screenshot failed_opening_not_closed >/dev/null; fail "the dialog stayed open after Save"; }
  [[ $(ini_value "$config" city) == 东丽 ]] || fail "Save after the failed opening wrote city [$(ini_value "$config" city)]"
  # The interval box held the form's 120, which Save writes in place of the bad text.
  [[ $(ini_value "$config" interval) == 120 ]] || fail "interval is [$(ini_value "$config" interval)] after Save"
  clean_widget_state "$folder"
}
