# End-to-end tests of the keyboard alone: the hotkey gives the widget the
# keyboard, Tab and Enter open the settings dialog, and the dialog is filled
# in and saved or cancelled without the pointer. The dialog helpers are those
# of dialogs_tests.sh (the runner sources every suite into each test).

# Presses keys one by one with a pause between them, as a hand does.
keys() {
  local k
  for k in "$@"; do
    xdotool key "$k"
    sleep 0.25
  done
}

# Starts the program, gives the widget the keyboard with F8 and opens the
# settings dialog from its tool strip (back round to the settings button, Enter).
# Sets DIALOG to the dialog's window id.
open_settings_from_keyboard() {
  start_app >/dev/null
  local widget
  widget=$(wait_for_window FormMain) || fail "no FormMain window"
  sleep 1
  # Wine sees keys only while one of its windows has the X focus; on Windows the key is global.
  xdotool windowfocus "$widget"
  sleep 0.3
  keys F8
  sleep 0.5
  # The forecast's first read-only stop has the focus; the strip's buttons
  # end the round (关闭 刷新 设置 关于): the settings button is two back.
  keys shift+Tab shift+Tab Return
  DIALOG=$(wait_for_dialog "岚屿通") || fail "Tab and Enter on the strip did not open the settings dialog"
}

# Fills in the dialog from its first control: interval 45, the city mode
# "自定义城市" with the province 北京 and its first city.
fill_in_settings() {
  # 开机自启动 -> 锁定桌面 -> 呼出快捷键 -> the interval box, which selects its text.
  keys Tab Tab Tab
  keys 4 5
  # The radio group is one stop; Down checks 自定义城市.
  keys Tab Down
  # The province box: Down chooses its first item, 北京, which fills the city box.
  keys Tab Down
  # The city box: Alt+Down opens it, Down highlights the first city, Enter takes it.
  keys Tab alt+Down Down Return
}

test_keyboard_alone_changes_interval_and_city_and_enter_saves() {
  local ini
  open_settings_from_keyboard
  ini=$(data_file weatherConfig.ini)
  [[ $(ini_value "$ini" interval) == 120 ]] || fail "the start did not install the default interval"
  fill_in_settings
  screenshot keyboard_filled >/dev/null
  keys Return
  wait_until_hidden "$DIALOG" || fail "Enter did not save and close the dialog"
  expect_ini_values "$ini" <<'LIST'
interval 45
city 北京
LIST
}

test_keyboard_alone_escape_cancels_and_writes_nothing() {
  local ini before
  open_settings_from_keyboard
  ini=$(data_file weatherConfig.ini)
  before=$(md5sum <"$ini")
  fill_in_settings
  keys Escape
  wait_until_hidden "$DIALOG" || fail "Escape did not close the dialog"
  sleep 0.5
  [[ $(md5sum <"$ini") == "$before" ]] || fail "Escape wrote the settings file: $(iconv -f GBK -t UTF-8 "$ini")"
}
