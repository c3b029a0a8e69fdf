# End-to-end tests of the native widget's accessibility over AT-SPI2: a
# private session bus (dbus-run-session) with a private XDG_RUNTIME_DIR,
# Debian's at-spi2-core for the accessibility bus and the registry, and
# pyatspi as the assistive client.

readonly LX_APP_NAME='岚鹊 - 天气预报'

# Skips (returns 1) when the accessibility stack is not installed.
lx_atspi_available() {
  command -v dbus-run-session >/dev/null && [[ -x /usr/libexec/at-spi-bus-launcher ]] &&
    /usr/bin/python3 -c 'import pyatspi' 2>/dev/null
}

# A session bus of this test, on a socket file: the program runs in the
# tests' network namespace, which hides abstract sockets. Exports its
# address and the private XDG_RUNTIME_DIR; the bus ends with the test (the
# runner ends its holder, and dbus-run-session its daemon).
lx_session_bus() {
  local dir=$E2E_OUT/session-$1 i
  # A test run again finds its first run's folder: nothing of that bus is kept.
  rm -rf "$dir"
  mkdir -p "$dir/runtime"
  chmod 700 "$dir/runtime"
  cat >"$dir/session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$dir/runtime/bus</listen>
  <standard_session_servicedirs/>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  XDG_RUNTIME_DIR=$dir/runtime dbus-run-session --config-file "$dir/session.conf" -- \
    bash -c 'echo "$DBUS_SESSION_BUS_ADDRESS" >"$1/address.new" && mv "$1/address.new" "$1/address"; echo $$ >"$1/holder.pid"; exec sleep 600' _ "$dir" \
    >>"$dir/session.log" 2>&1 &
  for ((i = 0; i < 50; i++)); do
    [[ -s $dir/address && -s $dir/holder.pid ]] && break
    sleep 0.1
  done
  [[ -s $dir/address ]] || fail "no session bus: $(cat "$dir/session.log")"
  lx_owned "$(cat "$dir/holder.pid")"
  export DBUS_SESSION_BUS_ADDRESS
  DBUS_SESSION_BUS_ADDRESS=$(cat "$dir/address")
  export XDG_RUNTIME_DIR=$dir/runtime
}

# Turns accessibility on as a desktop's settings do: org.a11y.Status IsEnabled.
lx_atspi_enable() {
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled variant:boolean:"${1:-true}" \
    >/dev/null || fail "cannot set org.a11y.Status IsEnabled"
}

lx_atspi_client() { timeout 60 /usr/bin/python3 "$LX_DIR/helpers/atspi_client.py" "$@"; }

# The process ids of every connection to the accessibility bus.
lx_a11y_bus_pids() {
  local address name
  address=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress | tr -d ' ')
  [[ -n $address ]] || return 1
  for name in $(dbus-send --bus="$address" --print-reply=literal --dest=org.freedesktop.DBus \
    /org/freedesktop/DBus org.freedesktop.DBus.ListNames | tr -s ' ' '\n' | grep '^:'); do
    dbus-send --bus="$address" --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.GetConnectionUnixProcessID string:"$name" 2>/dev/null | awk '{print $2}'
  done
}

# Waits up to $2 s until the program (pid $1) is ($3 = yes) or is not on the accessibility bus.
lx_wait_on_a11y_bus() {
  local pid=$1 limit=$2 want=$3 i on
  for ((i = 0; i < limit * 4; i++)); do
    on=no
    lx_a11y_bus_pids | grep -qx "$pid" && on=yes
    [[ $on == "$want" ]] && return 0
    sleep 0.25
  done
  return 1
}

test_accessibility_bus_joined_only_while_accessibility_is_enabled() {
  lx_atspi_available || { log "skipped: at-spi2-core or python3-pyatspi is missing"; return 0; }
  lx_session_bus onoff
  # The accessibility bus runs, but accessibility is off.
  lx_atspi_enable false
  lx_compositor
  lx_start
  local pid=$LX_PID
  lx_widget >/dev/null || fail "no FormMain window"
  sleep 2
  lx_a11y_bus_pids | grep -qx "$pid" && fail "the program is on the accessibility bus while accessibility is off"
  lx_atspi_enable true
  lx_wait_on_a11y_bus "$pid" 20 yes || fail "the program did not join the accessibility bus when it was enabled"
  lx_atspi_client tree "$LX_APP_NAME" 20 >"$E2E_OUT/onoff-tree.txt" || fail "no tree: $(cat "$E2E_OUT/onoff-tree.txt")"
  lx_atspi_enable false
  lx_wait_on_a11y_bus "$pid" 20 no || fail "the program stayed on the accessibility bus after it was disabled"
}

test_screen_reader_reads_the_widget_and_its_refresh_button_refreshes() {
  lx_atspi_available || { log "skipped: at-spi2-core or python3-pyatspi is missing"; return 0; }
  lx_session_bus widget
  lx_atspi_enable true
  lx_compositor
  # A copy of the fixtures, so the second forecast can differ from the first.
  local fixtures=$E2E_OUT/fixtures-atspi
  cp -r "$LX_FIXTURES" "$fixtures"
  lx_nginx atspi "$fixtures"
  lx_start
  lx_widget >/dev/null || fail "no FormMain window"
  lx_wait_request atspi '^[0-9.]+ 8765 "GET /data/101210101.html HTTP/1.1" 200$' 20 >/dev/null ||
    fail "no forecast request: $(lx_access_log atspi)"
  expect_served_forecast_cached "$(lx_data)/CacheInfo.ini"
  sleep 1
  local tree=$E2E_OUT/atspi-tree.txt
  lx_atspi_client tree "$LX_APP_NAME" 20 >"$tree" 2>"$E2E_OUT/atspi-client.log" ||
    fail "pyatspi read no tree: $(cat "$E2E_OUT/atspi-client.log")"
  log "the tree pyatspi reads:"
  sed 's/^/      /' "$tree"
  # depth, role, name, states: the application, its window, and in it the
  # same texts and buttons as on Windows.
  grep -qxF "0	application	$LX_APP_NAME	" "$tree" || fail "no application named $LX_APP_NAME"
  # The window is named with today, which a screen reader says first.
  grep -qP "^1\twindow\t杭州 今天 小雪 8℃~1℃\t" "$tree" || fail "no window named with today"
  grep -qP '^\d\tlabel\t杭州 今天 小雪 8℃~1℃\t' "$tree" || fail "no text for today"
  [[ $(grep -cP '^\d\tlabel\t\d+月\d+日 [^ ]+ -?\d+℃~-?\d+℃\t.*\bfocusable\b' "$tree") -eq 3 ]] ||
    fail "not three focusable texts for the days"
  local button
  for button in 关闭 刷新 设置 关于; do
    grep -qP "^\d\tpush button\t$button\t.*\benabled\b" "$tree" || fail "no enabled push button $button"
  done
  # The strip's buttons in their order on screen.
  [[ $(grep -oP '^\d\tpush button\t\K[^\t]+' "$tree" | tr '\n' ' ') == "关闭 刷新 设置 关于 " ]] ||
    fail "the strip's buttons are not in their order on screen"
  # The strip is faded out (the pointer is away), yet its refresh button
  # acts; the forecast it fetches says 中雪 today.
  sed -i '0,/小雪/s//中雪/' "$fixtures/data/101210101.html"
  local before after i
  before=$(lx_access_log atspi | grep -c ' 8765 "GET /data/')
  lx_atspi_client press "$LX_APP_NAME" 刷新 8 >"$E2E_OUT/atspi-press.txt" 2>>"$E2E_OUT/atspi-client.log" ||
    fail "doAction failed: $(cat "$E2E_OUT/atspi-client.log")"
  sed 's/^/      /' "$E2E_OUT/atspi-press.txt"
  grep -qP '^action\tclick\tTrue$' "$E2E_OUT/atspi-press.txt" || fail "doAction(0) on 刷新 did not answer True"
  after=$before
  for ((i = 0; i < 40 && after == before; i++)); do
    sleep 0.25
    after=$(lx_access_log atspi | grep -c ' 8765 "GET /data/')
  done
  ((after > before)) || fail "doAction on 刷新 fetched nothing"
  # The refresh names today anew: the name change reaches the client.
  grep -qP '^event\tobject:property-change:accessible-name\t杭州 今天 中雪 ' "$E2E_OUT/atspi-press.txt" ||
    fail "no name change of today's text after the refresh"
}

test_screen_reader_opens_the_settings_checks_a_box_and_moves_the_focus() {
  lx_atspi_available || { log "skipped: at-spi2-core or python3-pyatspi is missing"; return 0; }
  lx_session_bus settings
  lx_atspi_enable true
  lx_compositor
  lx_nginx settings
  lx_start
  lx_widget >/dev/null || fail "no FormMain window"
  lx_atspi_client press "$LX_APP_NAME" 设置 1 >"$E2E_OUT/settings-open.txt" 2>"$E2E_OUT/settings-client.log" ||
    fail "doAction on 设置 failed: $(cat "$E2E_OUT/settings-client.log")"
  # The action runs after its answer: the dialog's modal loop holds no client.
  grep -qP '^action\tclick\tTrue$' "$E2E_OUT/settings-open.txt" || fail "doAction(0) on 设置 did not answer True"
  lx_dialog 岚屿通 >/dev/null || fail "no settings dialog"
  local tree=$E2E_OUT/settings-tree.txt
  lx_atspi_client tree "$LX_APP_NAME" 10 >"$tree" 2>>"$E2E_OUT/settings-client.log" || fail "no tree"
  log "the tree with the settings open:"
  sed 's/^/      /' "$tree"
  grep -qP '^1\tdialog\t岚屿通\t' "$tree" || fail "no dialog 岚屿通 beside the widget"
  grep -qP '^\d\tcheck box\t开机自启动\t.*\bchecked\b' "$tree" || fail "开机自启动 is not a checked check box"
  grep -qP '^\d\tcheck box\t锁定桌面 \(不允许移动位置\)\t' "$tree" || fail "no check box 锁定桌面"
  grep -P '^\d\tcheck box\t锁定桌面' "$tree" | grep -qw checked && fail "锁定桌面 is checked before it is pressed"
  grep -qP '^\d\tradio button\t自动获取所在城市\t.*\bchecked\b' "$tree" || fail "自动获取所在城市 is not a checked radio button"
  grep -qP '^\d\tspin button\t' "$tree" || fail "no spin button for the interval"
  grep -qP '^\d\tcombo box\t' "$tree" || fail "no combo box"
  # Toggling the box through its action: the client hears it become checked.
  lx_atspi_client press "$LX_APP_NAME" '锁定桌面 (不允许移动位置)' 3 'check box' >"$E2E_OUT/settings-check.txt" \
    2>>"$E2E_OUT/settings-client.log" || fail "doAction on 锁定桌面 failed: $(cat "$E2E_OUT/settings-client.log")"
  sed 's/^/      /' "$E2E_OUT/settings-check.txt"
  grep -qP '^event\tobject:state-changed:checked\t锁定桌面 \(不允许移动位置\)\t1\t' "$E2E_OUT/settings-check.txt" ||
    fail "no checked state change of 锁定桌面"
  # The focus moved by a client is told back as a focus change.
  lx_atspi_client focus "$LX_APP_NAME" 自定义城市 3 'radio button' >"$E2E_OUT/settings-focus.txt" \
    2>>"$E2E_OUT/settings-client.log" || fail "GrabFocus on 自定义城市 failed: $(cat "$E2E_OUT/settings-client.log")"
  sed 's/^/      /' "$E2E_OUT/settings-focus.txt"
  grep -qxP 'focus\tTrue' "$E2E_OUT/settings-focus.txt" || fail "GrabFocus on 自定义城市 did not answer True"
  grep -qP '^event\tobject:state-changed:focused\t自定义城市\t1\t' "$E2E_OUT/settings-focus.txt" ||
    fail "no focus change to 自定义城市"
}

test_a_listening_screen_reader_sees_the_settings_dialog_come() {
  lx_atspi_available || { log "skipped: at-spi2-core or python3-pyatspi is missing"; return 0; }
  lx_session_bus listening
  lx_atspi_enable true
  lx_compositor
  lx_nginx listening
  lx_start
  lx_widget >/dev/null || fail "no FormMain window"
  # One client throughout, as a screen reader runs: the dialog's arrival
  # reaches it as an event on the application, and its next read has it.
  lx_atspi_client windows "$LX_APP_NAME" 设置 4 >"$E2E_OUT/listening.txt" 2>"$E2E_OUT/listening-client.log" ||
    fail "the client failed: $(cat "$E2E_OUT/listening-client.log")"
  sed 's/^/      /' "$E2E_OUT/listening.txt"
  # The widget's window is named with today.
  grep -qxP "before\t[^\t]+ 今天 [^\t]+" "$E2E_OUT/listening.txt" || fail "not the widget alone before"
  grep -qxP "event\tobject:children-changed:add\t$LX_APP_NAME\t岚屿通" "$E2E_OUT/listening.txt" ||
    fail "no children-changed event for the dialog"
  grep -qxP "after\t[^\t]+ 今天 [^\t]+\t岚屿通" "$E2E_OUT/listening.txt" || fail "the client does not see the dialog"
}

# What Orca says, one line an utterance, from its debug log.
lx_orca_spoken() {
  grep -a 'SPEECH OUTPUT:' "$E2E_OUT/orca.log" 2>/dev/null | sed -e "s/^.*SPEECH OUTPUT: '//" -e "s/'{.*\$//" -e "s/'\$//"
}

# Presses key $1 and waits up to 40 s (Orca is slow on a busy machine) until Orca has said something matching
# $2 (a Perl pattern) after the press; prints what it said.
lx_orca_key() {
  local before i said
  before=$(lx_orca_spoken | wc -l)
  xdotool key "$1"
  for ((i = 0; i < 160; i++)); do
    said=$(lx_orca_spoken | tail -n +$((before + 1)))
    if grep -qP -- "$2" <<<"$said"; then
      sleep 0.5
      lx_orca_spoken | tail -n +$((before + 1))
      return 0
    fi
    sleep 0.25
  done
  echo "$said"
  return 1
}

# Orca takes seconds for each utterance on a busy machine.
E2E_BUDGET_test_orca_speaks_the_weather_the_strip_the_menu_and_the_settings=300

# A real screen reader: Orca, its speech written to its debug log, on this
# display and the test's private buses. The hotkey says the window's name
# (today) and the first stop; Tab reads the days, then the strip's buttons in
# their order on screen; Shift+F10 opens a menu whose rows are read; the
# settings dialog says its name and first control; Escape says where the
# focus went back to.
test_orca_speaks_the_weather_the_strip_the_menu_and_the_settings() {
  lx_atspi_available && command -v orca >/dev/null || { log "skipped: orca or the AT-SPI stack is missing"; return 0; }
  lx_session_bus orca
  lx_atspi_enable true
  lx_compositor
  lx_nginx orca
  lx_start
  lx_widget >/dev/null || fail "no FormMain window"
  lx_wait_request orca '^[0-9.]+ 8765 "GET /data/101210101.html HTTP/1.1" 200$' 20 >/dev/null ||
    fail "no forecast request: $(lx_access_log orca)"
  sleep 1
  /usr/bin/python3 "$LX_DIR/helpers/orca_line_buffered.py" --replace --debug-file="$E2E_OUT/orca.log" \
    >>"$E2E_OUT/orca.out" 2>&1 &
  lx_owned $!
  local i
  for ((i = 0; i < 120; i++)); do
    lx_orca_spoken | grep -q . && break
    sleep 0.25
  done
  lx_orca_spoken | grep -q . || fail "Orca said nothing at its start: $(tail -5 "$E2E_OUT/orca.out")"
  sleep 2
  local said=$E2E_OUT/orca-said.txt
  : >"$said"
  step() { # key pattern what
    echo "# $1" >>"$said"
    lx_orca_key "$1" "$2" >>"$said" || { cat "$said" | sed 's/^/      /'; fail "$3"; }
  }
  step F8 '标签' "F8 did not say the first stop"
  grep -qP '^杭州 今天 小雪 8℃~1℃ 窗口' "$said" || fail "F8 did not say the window's name with today: $(cat "$said")"
  # Tab on through the forecast to the strip; the days come in order.
  local days
  for ((i = 0; i < 8; i++)); do
    step Tab '.' "Tab said nothing"
    grep -q '^关闭 按钮' <(tail -1 "$said") && break
  done
  days=$(grep -cP '^12月1[789]日 ' "$said")
  [[ $days -ge 3 ]] || fail "not the three days before the strip: $(cat "$said")"
  [[ $(grep -oP '^12月1\d日' "$said" | head -3 | tr '\n' ' ') == "12月17日 12月18日 12月19日 " ]] ||
    fail "the days not in order: $(cat "$said")"
  tail -1 "$said" | grep -q '^关闭 按钮' || fail "Tab did not reach 关闭: $(cat "$said")"
  step Tab '^刷新 按钮' "the strip's second button is not 刷新"
  step Tab '^设置 按钮' "the strip's third button is not 设置"
  step Tab '^关于 按钮' "the strip's last button is not 关于"
  step shift+F10 '^关闭' "Shift+F10 said no menu row"
  grep -q '菜单' <(sed -n '/^# shift+F10/,$p' "$said") || fail "Shift+F10 did not say a menu: $(cat "$said")"
  step Down '^刷新' "Down in the menu did not say 刷新"
  # Back from the menu the focus is on 关于 again; Orca does not always say
  # it (it had that button before the menu), so this step only notes it.
  echo "# Escape" >>"$said"
  lx_orca_key Escape '^关于 按钮' >>"$said" || log "Escape from the menu: Orca said nothing"
  step shift+Tab '^设置 按钮' "Shift+Tab did not come back to 设置"
  step Return '开机自启动' "the settings dialog did not say its first control"
  grep -q '岚屿通' <(sed -n '/^# Return/,$p' "$said") || fail "the dialog's name was not said: $(cat "$said")"
  step Escape '^设置 按钮' "Escape from the dialog did not say the focus back on 设置"
  log "Orca said:"
  sed 's/^/      /' "$said"
}
