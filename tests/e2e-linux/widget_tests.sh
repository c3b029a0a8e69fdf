# End-to-end tests of the native widget: the scenarios of the Windows
# end-to-end tests that apply on X11, and what only a Linux desktop has
# (show desktop, the input shape, the no-compositor fallback, Xft.dpi, the
# XDG autostart entry). run.sh gives each test empty data and configuration
# folders.

# Data files and the templates they come from.
lx_template_of() {
  case $1 in
    weatherConfig.ini | CacheInfo.ini) echo "$LX_TEMPLATES/templates/$1" ;;
    icons/weatherICO.ini) echo "$LX_TEMPLATES/templates/weatherICO.ini" ;;
    icons/*.png) echo "$LX_TEMPLATES/icons/${1#icons/}" ;;
  esac
}

test_first_start_installs_every_data_file_byte_exact() {
  lx_compositor
  lx_start
  lx_widget >/dev/null || fail "no FormMain window"
  local folder name count=0
  folder=$(lx_data)
  while read -r name; do
    [[ -f $folder/$name ]] || fail "$name not installed"
    cmp -s "$folder/$name" "$(lx_template_of "$name")" || fail "$name differs from its template"
    count=$((count + 1))
  done < <(for n in $(seq 1 31); do echo "icons/$n.png"; done; printf '%s\n' weatherConfig.ini CacheInfo.ini icons/weatherICO.ini)
  [[ $count -eq 34 ]] || fail "$count files checked"
  # Beside them only the single-instance lock, which holds nothing.
  local others
  others=$(cd "$folder" && find . -type f | sed 's|^\./||' | grep -v -e '^icons/[0-9]*\.png$' -e '^weatherConfig.ini$' -e '^CacheInfo.ini$' -e '^icons/weatherICO.ini$')
  [[ $others == tolvane-weather.lock ]] || fail "other files in the data folder: $others"
  [[ ! -s $folder/tolvane-weather.lock ]] || fail "the lock file holds bytes"
}

test_refresh_locates_the_city_and_stores_the_served_forecast() {
  lx_compositor
  lx_nginx start
  lx_start
  lx_widget >/dev/null || fail "no FormMain window"
  # The settings ask for IP location: the page names 杭州, whose code is 101210101.
  lx_wait_request start '^[0-9.]+ 8766 "GET / HTTP/1.1" 200$' 20 >/dev/null ||
    fail "no request for the location page: $(lx_access_log start)"
  lx_wait_request start '^[0-9.]+ 8765 "GET /data/101210101.html HTTP/1.1" 200$' 20 >/dev/null ||
    fail "no forecast request for 101210101: $(lx_access_log start)"
  local cache
  cache=$(lx_data)/CacheInfo.ini
  expect_served_forecast_cached "$cache"
  [[ $(tr -d '\r' <"$cache" | wc -l) -eq 26 ]] || fail "CacheInfo.ini has $(wc -l <"$cache") lines"
  # The window shows it: the weather line now reads 小雪, not the template's 多云转晴.
  sleep 1
  screenshot refresh_shown >/dev/null
}

test_failed_refresh_retries_after_30_seconds() {
  lx_compositor
  local started
  started=$(date +%s.%N)
  lx_start
  lx_widget >/dev/null || fail "no FormMain window"
  # No server yet: the first refresh fails at once. The server comes up and
  # sees the retry as its first request, 30 s after the failure.
  lx_nginx retry
  local line at
  line=$(lx_wait_request retry ' 876[56] "GET ' 40) || fail "no retry within 40 s: $(lx_access_log retry)"
  at=${line%% *}
  local waited
  waited=$(awk -v a="$at" -v b="$started" 'BEGIN {printf "%.2f", a - b}')
  log "first request $waited s after the start: $line"
  # The program's start and first failure come after $started: up to 7 s of
  # them on a busy machine.
  awk -v w="$waited" 'BEGIN {exit !(w >= 29.5 && w <= 37)}' || fail "the retry came $waited s after the start, not 30 s"
  lx_wait_request retry '^[0-9.]+ 8765 "GET /data/101210101.html HTTP/1.1" 200$' 10 >/dev/null ||
    fail "the retry fetched no forecast: $(lx_access_log retry)"
}

test_tool_strip_shows_on_hover_and_the_refresh_button_refreshes() {
  lx_compositor
  lx_nginx strip
  lx_start
  local widget wx wy
  widget=$(lx_widget) || fail "no FormMain window"
  read -r wx wy _ <<<"$(window_geometry "$widget")"
  lx_wait_request strip ' 8765 "GET /data/' 20 >/dev/null || fail "no refresh at start"
  sleep 1
  local away over
  away=$(screenshot strip_away)
  crop "$away" $((wx + 262)) $((wy + 60)) 28 80 "$E2E_OUT/strip_away.png"
  xdotool mousemove $((wx + 150)) $((wy + 100))
  sleep 1
  over=$(screenshot strip_over)
  crop "$over" $((wx + 262)) $((wy + 60)) 28 80 "$E2E_OUT/strip_over.png"
  local d
  d=$(image_distance "$E2E_OUT/strip_away.png" "$E2E_OUT/strip_over.png")
  log "strip area: distance $d between away and over"
  awk -v d="$d" 'BEGIN {exit !(d > 0.05)}' || fail "no tool strip while the pointer is over the widget ($d)"
  # btnRefresh: (264, 82), 24 x 17.
  local before
  before=$(lx_access_log strip | grep -c ' 8765 "GET /data/')
  lx_onto_strip "$wx" "$wy" 276 90
  sleep 0.8
  xdotool click 1
  local i after=$before
  for ((i = 0; i < 40 && after == before; i++)); do
    sleep 0.25
    after=$(lx_access_log strip | grep -c ' 8765 "GET /data/')
  done
  ((after > before)) || fail "a click on the refresh button fetched nothing"
  # Back off the widget: the strip fades out.
  xdotool mousemove 10 10
  sleep 1.2
  crop "$(screenshot strip_gone)" $((wx + 262)) $((wy + 60)) 28 80 "$E2E_OUT/strip_gone.png"
  d=$(image_distance "$E2E_OUT/strip_away.png" "$E2E_OUT/strip_gone.png")
  awk -v d="$d" 'BEGIN {exit !(d < 0.02)}' || fail "the strip stayed after the pointer left ($d)"
}

test_drag_moves_the_widget_and_close_stores_the_position() {
  lx_compositor
  local pid widget x y
  lx_start
  pid=$LX_PID
  widget=$(lx_widget) || fail "no FormMain window"
  read -r x y _ <<<"$(window_geometry "$widget")"
  [[ "$x $y" == "$APP_X $APP_Y" ]] || fail "first start at $x,$y"
  sleep 0.5
  lx_drag $((APP_X + 150)) $((APP_Y + 160))
  read -r x y _ <<<"$(window_geometry "$widget")"
  [[ "$x $y" == "$((APP_X + 40)) $((APP_Y + 20))" ]] || fail "after a drag by 40,20 at $x,$y"
  # A window manager that reads the hints again (a restart) keeps it there.
  xprop -id "$widget" WM_NORMAL_HINTS | grep -q "user specified location: $((APP_X + 40)), $((APP_Y + 20))$" ||
    fail "WM_NORMAL_HINTS do not follow the drag: $(xprop -id "$widget" WM_NORMAL_HINTS)"
  lx_close "$pid"
  local config
  config=$(lx_data)/weatherConfig.ini
  [[ $(ini_value "$config" formLeft) == $((APP_X + 40)) ]] || fail "formLeft is [$(ini_value "$config" formLeft)]"
  [[ $(ini_value "$config" formTop) == $((APP_Y + 20)) ]] || fail "formTop is [$(ini_value "$config" formTop)]"
  lx_start
  widget=$(lx_widget) || fail "no FormMain window on the next start"
  read -r x y _ <<<"$(window_geometry "$widget")"
  [[ "$x $y" == "$((APP_X + 40)) $((APP_Y + 20))" ]] || fail "the next start opened at $x,$y"
}

test_stored_lock_keeps_the_widget_in_place() {
  lx_compositor
  lx_seed_settings isLocked=1
  local widget x y
  lx_start
  widget=$(lx_widget) || fail "no FormMain window"
  sleep 0.5
  lx_drag $((APP_X + 150)) $((APP_Y + 160))
  read -r x y _ <<<"$(window_geometry "$widget")"
  [[ "$x $y" == "$APP_X $APP_Y" ]] || fail "the locked widget moved to $x,$y"
}

test_second_copy_brings_the_first_forward_and_ends() {
  lx_compositor
  lx_start
  local widget cover
  widget=$(lx_widget) || fail "no FormMain window"
  start_xmessage 400x400+450+250 cover >/dev/null
  cover=$(wait_for_window xmessage 10) || fail "no xmessage"
  sleep 0.5
  stacked_above "$(lx_frame "$cover")" "$(lx_frame "$widget")" || fail "the cover is not above the widget"
  local folder before after
  folder=$(lx_data)
  before=$(find "$folder" -printf '%P %s %T@\n' | sort)
  timeout 20 "$LX_EXE" >>"$E2E_OUT/program.log" 2>&1
  local code=$?
  [[ $code -eq 0 ]] || fail "the second copy ended with $code"
  after=$(find "$folder" -printf '%P %s %T@\n' | sort)
  [[ $before == "$after" ]] || fail "the second copy touched the data folder"
  sleep 0.5
  [[ $(xdotool search --onlyvisible --name '^FormMain$' | wc -l) -eq 1 ]] || fail "the second copy showed a window"
  stacked_above "$(lx_frame "$widget")" "$(lx_frame "$cover")" || fail "the first copy's widget was not brought forward"
  screenshot second_copy >/dev/null
}

test_bad_interval_shows_the_error_box_and_the_widget_opens() {
  lx_compositor
  lx_seed_settings interval=abc
  lx_start
  local box
  box=$(lx_dialog "岚鹊 - 天气预报") || { screenshot no_box >/dev/null; fail "no error box"; }
  sleep 0.5
  screenshot error_box >/dev/null
  lx_key_on "$box" Return
  local i
  for ((i = 0; i < 20; i++)); do
    xwininfo -id "$box" 2>/dev/null | grep -q 'IsViewable' || break
    sleep 0.25
  done
  xwininfo -id "$box" 2>/dev/null | grep -q 'IsViewable' && fail "the box stayed after Enter"
  lx_widget 10 >/dev/null || fail "no widget after the box"
}

test_widget_stays_through_show_desktop() {
  lx_compositor
  lx_start
  local widget
  widget=$(lx_widget) || fail "no FormMain window"
  sleep 0.5
  "$E2E_OUT/xsend" showing-desktop 1 || fail "no show-desktop request sent"
  sleep 1
  xprop -root _NET_SHOWING_DESKTOP | grep -q '= 1' || fail "the window manager is not showing the desktop"
  screenshot show_desktop >/dev/null
  xwininfo -id "$widget" | grep -q 'IsViewable' || fail "the widget went with show desktop"
  "$E2E_OUT/xsend" showing-desktop 0
}

test_hotkey_lifts_the_widget_and_a_click_on_a_transparent_pixel_reaches_the_window_below() {
  lx_compositor
  # Under the widget's transparent left margin (x 0..5 of the window is clear of the panel).
  start_xmessage +$((APP_X - 20))+$((APP_Y + 230)) margin >/dev/null
  wait_for_window xmessage 10 >/dev/null || fail "no xmessage"
  lx_start
  local widget
  widget=$(lx_widget) || fail "no FormMain window"
  sleep 1
  # The widget sits below normal windows; its hotkey (F8 by default) lifts it.
  # On a busy machine the key may be grabbed a moment after the window shows:
  # pressed again until it lifts (a lift is the same each time), up to 20 s.
  local cover i lifted=""
  cover=$(xdotool search --onlyvisible --name '^xmessage$' | head -1)
  for ((i = 0; i < 10; i++)); do
    xdotool key F8
    lx_until 2 stacked_above "$(lx_frame "$widget")" "$(lx_frame "$cover")" && lifted=1 && break
  done
  [[ -n $lifted ]] || fail "F8 did not lift the widget above the xmessage"
  screenshot click_through >/dev/null
  # The xmessage's button (about 5..31 x 30..60 inside its client window, by
  # its font) reaches under the widget's transparent left margin: a click
  # there reaches it and ends it with code 3. Clicks on the xmessage's label
  # do nothing, so the rows of the button's possible places are tried in turn.
  local mx my bx by code=""
  read -r mx my _ <<<"$(window_geometry "$cover")"
  bx=$((mx + 25))
  ((bx >= APP_X + 2)) || fail "the xmessage's button is not under the widget ($bx)"
  for by in $((my + 38)) $((my + 44)) $((my + 50)) $((my + 56)); do
    xdotool mousemove "$bx" "$by" sleep 0.2 click 1
    code=$(xmessage_code margin 1)
    [[ -n $code ]] && break
  done
  [[ $code == 3 ]] || fail "the click on a transparent pixel did not reach the window below"
}

test_without_a_compositor_the_transparent_pixels_show_the_desktop() {
  "$E2E_OUT/xsend" compositor && fail "a compositor runs"
  local ground
  ground=$(pixel "$(screenshot desktop_only)" $((APP_X + 3)) $((APP_Y + 3)))
  lx_start
  local widget
  widget=$(lx_widget) || fail "no FormMain window"
  sleep 1.5
  local shot
  shot=$(screenshot no_compositor)
  # The corners of the window are clear of the panel: the desktop shows there, not black.
  local x y
  for x in 2 288; do
    for y in 2 308; do
      [[ $(pixel "$shot" $((APP_X + x)) $((APP_Y + y))) == "$ground" ]] ||
        fail "window point $x,$y shows $(pixel "$shot" $((APP_X + x)) $((APP_Y + y))), the desktop is $ground"
    done
  done
  # Nothing of the window's box is pure black.
  local black
  black=$(convert "$shot" -crop "291x312+$APP_X+$APP_Y" +repage -fill white +opaque black -format '%[fx:int(mean*w*h)]' info: 2>/dev/null)
  local total=$((291 * 312))
  log "black pixels in the window box: $((total - black))"
  ((total - black < 50)) || fail "$((total - black)) black pixels in the window's box"
  # A compositor that comes later gets the per-pixel alpha back.
  lx_compositor
  sleep 1
  screenshot compositor_later >/dev/null
  xwininfo -id "$widget" | grep -q 'IsViewable' || fail "the widget went when the compositor came"
}

test_xft_dpi_144_gives_a_window_one_and_a_half_times_the_size() {
  lx_compositor
  echo 'Xft.dpi: 144' | xrdb -nocpp -merge
  lx_start
  local widget w h
  widget=$(lx_widget) || fail "no FormMain window"
  sleep 1
  read -r _ _ w h <<<"$(window_geometry "$widget")"
  [[ "$w $h" == "437 468" ]] || fail "the window is $w x $h at 144 dpi, not 437 x 468"
  local shot
  shot=$(screenshot dpi_144)
  # Sharp: composed at 1.5, not stretched: the outlook against the snapshot
  # tool's drawing at 1.5, where the tool is built.
  local d
  d=$(lx_outlook_distance "$shot" "$APP_X" "$APP_Y" 1.5 dpi_144)
  [[ -n $d ]] || { log "no snapshot tool: the size alone is checked"; return 0; }
  log "outlook at 1.5: distance $d to the snapshot tool's drawing"
  awk -v d="$d" 'BEGIN {exit !(d < 0.02)}' || fail "the window at 1.5 differs from the drawing at 1.5 ($d)"
}

test_autostart_entry_written_at_start_and_removed_by_the_settings() {
  lx_compositor
  lx_start
  local widget wx wy entry
  widget=$(lx_widget) || fail "no FormMain window"
  entry=$(lx_autostart)
  local i
  for ((i = 0; i < 20; i++)); do [[ -f $entry ]] && break; sleep 0.25; done
  [[ -f $entry ]] || fail "no autostart entry at $entry"
  grep -qxF "Exec=$LX_EXE" "$entry" || fail "the entry does not start the program: $(cat "$entry")"
  grep -qxF "TryExec=$LX_EXE" "$entry" || fail "the entry would start a removed program: $(cat "$entry")"
  grep -qxF "Type=Application" "$entry" || fail "no application entry: $(cat "$entry")"
  read -r wx wy _ <<<"$(window_geometry "$widget")"
  sleep 0.5
  # btnConfig (276, 115); in the settings, 开机自启动 at (43, 63) and Save at (119, 312).
  lx_onto_strip "$wx" "$wy" 276 115
  sleep 0.8
  xdotool click 1
  local dialog dx dy
  dialog=$(lx_dialog 岚屿通) || { screenshot no_settings >/dev/null; fail "no settings dialog"; }
  sleep 0.5
  read -r dx dy _ <<<"$(window_geometry "$dialog")"
  screenshot settings_open >/dev/null
  xdotool mousemove $((dx + 52)) $((dy + 72)) sleep 0.2 click 1
  sleep 0.4
  xdotool mousemove $((dx + 159)) $((dy + 322)) sleep 0.2 click 1
  for ((i = 0; i < 20; i++)); do [[ -f $entry ]] || break; sleep 0.25; done
  [[ ! -f $entry ]] || { screenshot settings_saved >/dev/null; fail "the entry stayed after saving without autostart"; }
  [[ $(ini_value "$(lx_data)/weatherConfig.ini" autoRun) == 0 ]] || fail "autoRun not stored as 0"
}

test_idle_widget_wakes_only_for_its_own_timers() {
  lx_compositor
  lx_start
  local pid=$LX_PID
  lx_widget >/dev/null || fail "no FormMain window"
  # The first refresh fails at once (no server); its retry is 30 s away.
  sleep 3
  # Wake-ups (voluntary switches: each return from a sleep in poll),
  # preemptions and CPU ticks of every thread, over 9 s of idling.
  sample() {
    local t v=0 n=0
    for t in /proc/"$pid"/task/*; do
      v=$((v + $(awk '/^voluntary_ctxt_switches/ {print $2}' "$t/status")))
      n=$((n + $(awk '/^nonvoluntary_ctxt_switches/ {print $2}' "$t/status")))
    done
    echo "$v $n $(awk '{print $14 + $15}' /proc/"$pid"/stat)"
  }
  local v0 n0 c0 v1 n1 c1
  read -r v0 n0 c0 <<<"$(sample)"
  sleep 9
  read -r v1 n1 c1 <<<"$(sample)"
  log "over 9 s: $((v1 - v0)) wake-ups, $((n1 - n0)) preemptions, $((c1 - c0)) CPU ticks"
  # No timer of its own runs at rest on Linux: at most the one release of
  # pages 10 s after the last work (and a stray event or two of the
  # compositor); the 3-s trim woke it three times here, and a loop that never
  # sleeps would show whole seconds of CPU. Preemptions are logged only: how
  # often a short run is cut into depends on what else the machine is doing.
  (((v1 - v0) <= 3)) || fail "$((v1 - v0)) wake-ups in 9 s idle"
  (((c1 - c0) <= 20)) || fail "busy while idle: $((c1 - c0)) CPU ticks"
}

test_widget_is_on_every_workspace_and_stays_through_a_window_manager_restart() {
  lx_compositor
  lx_start
  local widget ground
  widget=$(lx_widget) || fail "no FormMain window"
  sleep 0.5
  ground=$(pixel "$(screenshot workspace_1)" 10 10)
  xprop -id "$widget" _NET_WM_DESKTOP | grep -q '= 4294967295$' ||
    fail "not on every desktop: $(xprop -id "$widget" _NET_WM_DESKTOP)"
  # What a window manager needs to end a client that stopped answering.
  xprop -id "$widget" _NET_WM_PID | grep -q "= $LX_PID$" || fail "_NET_WM_PID: $(xprop -id "$widget" _NET_WM_PID)"
  xprop -id "$widget" WM_CLIENT_MACHINE | grep -qF "\"$(hostname)\"" ||
    fail "WM_CLIENT_MACHINE: $(xprop -id "$widget" WM_CLIENT_MACHINE)"
  lx_shown_on_desktop() { # desktop name
    wmctrl -s "$1"
    sleep 0.8
    xprop -root _NET_CURRENT_DESKTOP | grep -q "= $1$" || fail "the manager did not switch to desktop $1"
    xwininfo -id "$widget" | grep -q IsViewable || fail "the widget is not shown on desktop $1 ($2)"
    local shot
    shot=$(screenshot "workspace_$2")
    [[ $(pixel "$shot" $((APP_X + 150)) $((APP_Y + 100))) != "$ground" ]] || fail "no panel on desktop $1 ($2)"
  }
  lx_shown_on_desktop 1 after_switch
  wmctrl -s 0
  # The manager starts again (replaced by a fresh copy of itself).
  lx_start_wm || fail "$LX_WM did not start again"
  sleep 1
  lx_shown_on_desktop 2 after_restart
  xprop -id "$widget" _NET_WM_DESKTOP | grep -q '= 4294967295$' ||
    fail "not on every desktop after the restart: $(xprop -id "$widget" _NET_WM_DESKTOP)"
}

test_hotkey_brings_the_widget_forward_until_another_window_is_clicked() {
  lx_compositor
  lx_start
  local widget wx wy other ox oy
  widget=$(lx_widget) || fail "no FormMain window"
  read -r wx wy _ <<<"$(window_geometry "$widget")"
  # A normal window over the widget's left part; the tool strip stays clear.
  start_xmessage 300x200+$((APP_X - 150))+$((APP_Y + 120)) other >/dev/null
  other=$(wait_for_window xmessage 10) || fail "no xmessage"
  sleep 0.8
  local w o
  w=$(lx_frame "$widget")
  o=$(lx_frame "$other")
  stacked_above "$o" "$w" || fail "a normal window opens below the widget"
  xdotool key F8
  lx_until 5 stacked_above "$w" "$o" ||
    fail "the hotkey did not bring the widget forward: $(xprop -id "$widget" _NET_WM_STATE; xprop -root _NET_ACTIVE_WINDOW)"
  screenshot forward >/dev/null
  # A click on the other window, on its part clear of the widget.
  read -r ox oy _ <<<"$(window_geometry "$other")"
  xdotool mousemove $((ox + 20)) $((oy + 30)) sleep 0.2 click 1
  lx_until 5 stacked_above "$o" "$w" || fail "after a click on the other window the widget stays above it"
  screenshot back_below >/dev/null
  xprop -id "$widget" _NET_WM_STATE | grep -q _NET_WM_STATE_BELOW ||
    fail "the widget is not below normal windows again: $(xprop -id "$widget" _NET_WM_STATE)"
  # The settings (btnConfig on the strip) open above the widget and the other window.
  lx_onto_strip "$wx" "$wy" 276 115
  sleep 0.8
  xdotool click 1
  local dialog d
  dialog=$(lx_dialog 岚屿通) || { screenshot no_settings >/dev/null; fail "no settings dialog"; }
  sleep 0.8
  screenshot settings_above >/dev/null
  d=$(lx_frame "$dialog")
  stacked_above "$d" "$w" || fail "the settings dialog opened below the widget"
  stacked_above "$d" "$o" || fail "the settings dialog opened below another window"
  xprop -id "$dialog" WM_TRANSIENT_FOR | grep -qi "$(printf '0x%x' "$widget")$" ||
    fail "the dialog is not transient for the widget: $(xprop -id "$dialog" WM_TRANSIENT_FOR)"
}

test_live_scale_change_resizes_and_redraws_the_widget_and_the_dialog() {
  lx_compositor
  # Near the top-left corner, so the window at 2 fits on the screen.
  local x=20 y=20
  lx_seed_settings formLeft=$x formTop=$y
  echo 'Xft.dpi: 144' | xrdb -nocpp -merge
  lx_start
  local widget
  widget=$(lx_widget) || fail "no FormMain window"
  lx_wait_size "$widget" 437 468 || fail "not 437 x 468 at 144 dpi: $(window_geometry "$widget")"
  echo 'Xft.dpi: 96' | xrdb -nocpp -merge
  lx_wait_size "$widget" 291 312 || fail "not 291 x 312 after 144 -> 96: $(window_geometry "$widget")"
  xprop -id "$widget" WM_NORMAL_HINTS | grep -q 'minimum size: 291 by 312' ||
    fail "the hints keep the old size: $(xprop -id "$widget" WM_NORMAL_HINTS)"
  sleep 0.8
  local shot d
  shot=$(screenshot scale_1)
  d=$(lx_outlook_distance "$shot" "$x" "$y" 1 scale_1)
  log "outlook at 1 after 144 -> 96: distance ${d:-(no tool)}"
  [[ -z $d ]] || awk -v d="$d" 'BEGIN {exit !(d < 0.02)}' || fail "the picture at 1 is not the drawing at 1 ($d)"
  # The settings dialog open through the next change takes the scale too.
  lx_onto_strip "$x" "$y" 276 115
  sleep 0.8
  xdotool click 1
  local dialog dw dh
  dialog=$(lx_dialog 岚屿通) || { screenshot no_settings >/dev/null; fail "no settings dialog"; }
  read -r _ _ dw dh <<<"$(window_geometry "$dialog")"
  echo 'Xft.dpi: 192' | xrdb -nocpp -merge
  lx_wait_size "$widget" 582 624 || fail "not 582 x 624 after 96 -> 192: $(window_geometry "$widget")"
  lx_wait_size "$dialog" $((dw * 2)) $((dh * 2)) ||
    fail "the dialog is $(window_geometry "$dialog") at 2, $dw x $dh at 1"
  # The dialog is closed (Escape) to see the widget whole.
  lx_key_on "$dialog" Escape
  sleep 0.3
  xwininfo -id "$dialog" 2>/dev/null | grep -q IsViewable && xdotool windowunmap "$dialog"
  sleep 0.8
  shot=$(screenshot scale_2)
  d=$(lx_outlook_distance "$shot" "$x" "$y" 2 scale_2)
  log "outlook at 2 after 96 -> 192: distance ${d:-(no tool)}"
  [[ -z $d ]] || awk -v d="$d" 'BEGIN {exit !(d < 0.02)}' || fail "the picture at 2 is not the drawing at 2 ($d)"
}

test_data_folder_under_a_non_gbk_name_works() {
  lx_compositor
  # ñ and Hangul: no GBK character for either.
  export XDG_DATA_HOME=$HOME/peña/데이터
  lx_start
  local pid=$LX_PID
  lx_widget >/dev/null || fail "no FormMain window"
  local folder=$XDG_DATA_HOME/tolvane-weather n
  for n in $(seq 1 31); do [[ -f $folder/icons/$n.png ]] || fail "icons/$n.png not in $folder"; done
  for n in weatherConfig.ini CacheInfo.ini icons/weatherICO.ini tolvane-weather.lock; do
    [[ -f $folder/$n ]] || fail "$n not in $folder"
  done
  local beside
  beside=$(cd "$HOME" && ls -A | sort | tr '\n' ' ')
  [[ $beside == "config data peña " ]] || fail "folders beside the data folder: $beside"
  lx_close "$pid"
  [[ $(ini_value "$folder/weatherConfig.ini" formLeft) == "$APP_X" ]] || fail "the position was not stored in $folder"
  # A name that is no UTF-8 text cannot be carried: the program says which
  # folder and makes none, here or anywhere else.
  export XDG_DATA_HOME=$HOME/$'pe\xf1a'
  lx_start
  pid=$LX_PID
  local box
  box=$(lx_dialog "岚鹊 - 天气预报") || { screenshot no_box >/dev/null; fail "no error box for a folder that is no UTF-8"; }
  sleep 0.5
  screenshot folder_refused >/dev/null
  beside=$(cd "$HOME" && ls -A | sort | tr '\n' ' ')
  [[ $beside == "config data peña " ]] || fail "folders beside the data folder after the refusal: $beside"
  lx_key_on "$box" Return
  local i
  for ((i = 0; i < 40; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.25; done
  kill -0 "$pid" 2>/dev/null && fail "the program runs on after refusing its folder"
  wait "$pid"
  [[ $? -eq 1 ]] || fail "the program ended with another status than 1"
}
