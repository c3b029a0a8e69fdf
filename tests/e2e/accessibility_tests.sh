# End-to-end tests of what assistive technology finds in the real program:
# a small client of ours (helpers/a11y_client.cpp) reads the windows through
# MSAA (oleacc) and UI Automation's flat client API in another process, acts
# on them and listens to their WinEvents, as a screen reader would. Uses the
# servers and helpers of refresh_tests.sh.

a11y_client() { "$TW_WINE" "$E2E_BUILD/tests/tw_a11y_client.exe" "$@" 2>>"$E2E_OUT/wine.log" | tr -d '\r'; }

# expect_lines file pattern...: every extended regular expression matches a line of the file.
expect_lines() {
  local file=$1 pattern
  shift
  for pattern in "$@"; do
    grep -Eq -- "$pattern" "$file" || fail "no line matching '$pattern' in $(basename "$file"):
$(cat "$file")"
  done
}

# The widget at start with the servers down (the failure line shows), then a
# refresh asked for by the client: the refresh button's default action.
test_widget_tree_names_and_the_refresh_buttons_default_action() {
  [[ -x $E2E_BUILD/tests/tw_a11y_client.exe ]] || fail "tw_a11y_client.exe is not built"
  require_free_ports
  local folder
  folder=$(widget_data_folder)
  clean_widget_state "$folder"
  start_app_in_net
  wait_for_window FormMain >/dev/null || fail "no FormMain window"
  # The refresh at start fails at once (nothing listens) and shows the failure line.
  local before=$E2E_OUT/a11y_widget_before.txt i
  for ((i = 0; i < 20; i++)); do
    a11y_client tree FormMain >"$before"
    grep -q '失败' "$before" && break
    sleep 0.5
  done
  expect_lines "$before" \
    '^client "北京 今天 多云转晴 31℃~23℃"$' \
    '^  text "北京 今天 多云转晴 31℃~23℃"$' \
    '^  text "失败,30秒后重试\.\.\."$' \
    '^  text "08月11日 晴转阴 31℃~23℃"$' \
    '^  text "08月13日 多云 30℃~23℃"$' \
    '^  pushbutton "关闭"( \[offscreen\])?$' \
    '^  pushbutton "刷新"( \[offscreen\])?$' \
    '^  pushbutton "设置"( \[offscreen\])?$' \
    '^  pushbutton "关于"( \[offscreen\])?$'
  # The pictures answer nothing: the window, 5 texts and 4 buttons.
  [[ $(wc -l <"$before") -eq 10 ]] || fail "unexpected nodes: $(cat "$before")"

  # The strip is faded out; its button still works for the client, and the
  # new forecast renames today's text.
  nginx_start a11y
  local acted=$E2E_OUT/a11y_widget_act.txt
  a11y_client act FormMain 刷新 namechange 20 '杭州 今天' >"$acted" ||
    fail "no name change of today after the default action: $(cat "$acted")"
  expect_lines "$acted" '^action done$' '^event namechange text "杭州 今天 '
  wait_for_request a11y '^[0-9.]+ 8765 "GET /data/101210101.html HTTP/1.1" 200$' 10 >/dev/null ||
    fail "no forecast request: $(access_log a11y)"

  local after=$E2E_OUT/a11y_widget_after.txt
  a11y_client tree FormMain >"$after"
  expect_lines "$after" '^  text "杭州 今天 '
  grep -q '失败' "$after" && fail "the failure line stayed: $(cat "$after")"
  nginx_stop a11y
  clean_widget_state "$folder"
}

# The settings dialog opened by the client through the settings button, its
# tree, and a radio button checked by its default action.
test_settings_dialog_tree_and_a_radio_buttons_state_change() {
  require_free_ports
  local folder
  folder=$(widget_data_folder)
  clean_widget_state "$folder"
  start_app_in_net
  wait_for_window FormMain >/dev/null || fail "no FormMain window"
  sleep 1

  a11y_client act FormMain 设置 none 0 >"$E2E_OUT/a11y_open_config.txt" ||
    fail "the settings button's action showed nothing: $(cat "$E2E_OUT/a11y_open_config.txt")"
  local dialog
  dialog=$(wait_for_dialog 岚屿通) || fail "no settings dialog"

  local tree=$E2E_OUT/a11y_config.txt
  a11y_client tree 岚屿通 >"$tree" || fail "the client read no tree of the dialog"
  expect_lines "$tree" \
    '^dialog "岚屿通"$' \
    '^  pushbutton "保存"$' \
    '^  pushbutton "取消"$' \
    '^  grouping "基本配置"$' \
    '^    checkbox "开机自启动"' \
    '^    checkbox "锁定桌面 \(不允许移动位置\)"' \
    '^    combobox "呼出快捷键" = F8 \[collapsed\]$' \
    '^    spinbutton "每隔 分钟自动更新天气信息" = 120$' \
    '^  combobox "所在省份" \[collapsed\]$' \
    '^  grouping "定制城市"$' \
    '^    radiobutton "自动获取所在城市" \[checked\]$' \
    '^    radiobutton "自定义城市"$' \
    '^    combobox "定制城市" \[collapsed\]$'

  local acted=$E2E_OUT/a11y_radio.txt
  a11y_client act 岚屿通 自定义城市 statechange 10 'radiobutton "自定义城市" [checked' >"$acted" ||
    fail "no state change of the radio button: $(cat "$acted")"
  expect_lines "$acted" '^action done$' '^event statechange radiobutton "自动获取所在城市"$'

  # The frame's close button, which no key reaches, is no node.
  grep -q 'pushbutton "关闭"' "$tree" && fail "the dialog's close button is announced: $(cat "$tree")"
  a11y_client act 岚屿通 取消 none 0 >/dev/null
  wait_until_hidden "$dialog" || fail "the dialog stayed open after Cancel"
  clean_widget_state "$folder"
}

# UI Automation over the same nodes, read through the flat client API.
test_uia_tree_names_and_control_types() {
  require_free_ports
  local folder
  folder=$(widget_data_folder)
  clean_widget_state "$folder"
  start_app_in_net
  wait_for_window FormMain >/dev/null || fail "no FormMain window"
  sleep 1

  local tree=$E2E_OUT/a11y_uia.txt
  a11y_client uia FormMain >"$tree" || fail "the flat client read no tree: $(cat "$tree")"
  # Control types: 50020 text, 50000 button; today's text is a polite live region.
  expect_lines "$tree" \
    '^  50020 "北京 今天 多云转晴 31℃~23℃" #city live=1$' \
    '^  50020 "08月12日 阴转多云 29℃~23℃" #date_3$' \
    '^  50000 "刷新" #btnRefresh$' \
    '^  50000 "关于" #btmAbout$'
  clean_widget_state "$folder"
}

# The Shift+F10 menu and an open drop-down list as a client hears them: a
# menu popup's start, its tree of menu items (MSAA and UI Automation), the
# focus on the highlighted row at each move, its end; a list of list items.
test_menu_and_open_list_are_menu_items_and_list_items_with_focus() {
  require_free_ports
  local folder
  folder=$(widget_data_folder)
  clean_widget_state "$folder"
  start_app_in_net
  local widget
  widget=$(wait_for_window FormMain) || fail "no FormMain window"
  sleep 1
  local heard=$E2E_OUT/a11y_menu_events.txt
  a11y_client listen FormMain 40 >"$heard" &
  local listener=$!
  local i
  for ((i = 0; i < 40; i++)); do grep -q '^listening' "$heard" && break; sleep 0.25; done
  # Wine sees keys only while one of its windows has the X focus.
  xdotool windowfocus "$widget"
  sleep 0.3
  local k
  for k in F8 shift+F10 Down Escape; do xdotool key "$k"; sleep 1; done
  # The settings dialog from the strip, then its hotkey list opened with F4.
  for k in shift+Tab shift+Tab Return; do xdotool key "$k"; sleep 0.5; done
  local dialog
  dialog=$(wait_for_dialog 岚屿通) || fail "no settings dialog"
  for k in alt+k F4 Down Escape Escape; do xdotool key "$k"; sleep 1; done
  wait "$listener"
  log "the client heard:"
  sed 's/^/      /' "$heard"
  # Events arrive out of process, so the trees read after them may show a
  # later highlight; what the rows and events say holds.
  expect_lines "$heard" \
    '^event menupopupstart menupopup ""$' \
    '^  menuitem "关闭" \[selected\]$' \
    '^  menuitem "关于"$' \
    '^50009 ""$' \
    '^event focus menuitem "关闭" \[selected\]$' \
    '^event focus menuitem "刷新" \[selected\]$' \
    '^event menupopupend' \
    '^event show list ""$' \
    '^  listitem "F1"$' \
    '^event focus listitem "F8" \[selected\]$' \
    '^event focus listitem "F9" \[selected\]$' \
    '^event focus pushbutton "设置"'
  clean_widget_state "$folder"
}
