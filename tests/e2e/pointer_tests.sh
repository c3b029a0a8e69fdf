# End-to-end tests of what the pointer meets on the widget: the tool strip's
# tooltips, and a lock stored before the start. The helpers of the other
# suites (network, data folder, strip path, drag) are shared: the runner
# sources every suite into each test.

# Visible windows of the program other than $1 (the widget) whose box lies
# near the screen point ($2, $3), as "id x y w h" lines: under Wine a tooltip
# is an X window of the program's own.
windows_near() {
  local widget=$1 px=$2 py=$3 id x y w h
  for id in $(xdotool search --onlyvisible --class tolvaneweather.exe 2>/dev/null); do
    [[ $id == "$widget" ]] && continue
    read -r x y w h <<<"$(window_geometry "$id")"
    [[ -n $h ]] || continue
    ((x > px - 60 && x < px + 60 && y > py - 10 && y < py + 60 && w > 4 && w < 300 && h > 4 && h < 80)) &&
      echo "$id $x $y $w $h"
  done
  return 0
}

# The libraries of the form "$1" (an extended regular expression) that the
# program's own process maps, one per line. Wine runs the program in a Unix
# process whose first word is the Windows command (not the wine loader's), in
# this test's prefix.
program_maps() {
  local pid first
  for pid in $(pgrep -f 'TolvaneWeather\.exe'); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" || continue
    first=$(tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | head -1)
    [[ ${first,,} == *tolvaneweather.exe ]] || continue
    grep -ioE "[^/]*($1)[^/]*$" "/proc/$pid/maps" | sort -u
    return 0
  done
  echo "no program process"
}

# Starts the widget afresh with no servers to reach (its first refresh fails
# at once and leaves nothing running); sets WIDGET, WX and WY (its place).
start_widget_without_servers() {
  private_network
  clean_widget_state "$(widget_data_folder)"
  start_app_in_net
  WIDGET=$(wait_for_window FormMain) || fail "no FormMain window"
  read -r WX WY _ <<<"$(window_geometry "$WIDGET")"
}

test_tooltip_shows_while_the_pointer_rests_on_the_refresh_button() {
  start_widget_without_servers
  local widget=$WIDGET wx=$WX wy=$WY
  sleep 2
  # The common controls serve the tooltip alone and the shell the about
  # page: until they are needed, the program maps neither.
  local mapped
  mapped=$(program_maps 'comctl32|shell32')
  [[ -z $mapped ]] || fail "mapped before any tooltip or page: $mapped"
  # btnRefresh: (264, 82), 24 x 17. The pointer arrives and then rests.
  move_onto_strip "$wx" "$wy" 276 90
  sleep 1.2
  local shot tip
  shot=$(screenshot tooltip_resting)
  tip=$(windows_near "$widget" $((wx + 276)) $((wy + 90)) | head -1)
  [[ -n $tip ]] || fail "no tooltip after the pointer rested on btnRefresh for 1.2 s (see $shot)"
  [[ $(program_maps comctl32) == comctl32.dll ]] || fail "the tooltip showed without the common controls mapped"
  log "tooltip window: $tip"
  local id x y w h
  read -r id x y w h <<<"$tip"
  # Drawn: the tooltip's box is not the screen's plain background.
  local ground inside
  ground=$(pixel "$shot" 5 5)
  inside=$(convert "$shot" -crop "${w}x${h}+$x+$y" +repage -format '%k' info:)
  ((inside > 1)) || fail "the tooltip window shows nothing ($inside colours)"
  # Leaving the button hides it.
  xdotool mousemove 10 10
  sleep 0.8
  [[ -z $(windows_near "$widget" $((wx + 276)) $((wy + 90))) ]] || fail "the tooltip stayed after the pointer left"
  log "ground $ground, tooltip of $inside colours"
}

test_stored_lock_is_applied_at_start() {
  private_network
  local folder
  folder=$(widget_data_folder)
  clean_widget_state "$folder"
  seed_settings isLocked=1
  start_app_in_net
  local widget wx wy x y
  widget=$(wait_for_window FormMain) || fail "no FormMain window"
  read -r wx wy _ <<<"$(window_geometry "$widget")"
  sleep 1
  drag_by_40_20 "$wx" "$wy" 150 160
  read -r x y _ <<<"$(window_geometry "$widget")"
  screenshot stored_lock_drag >/dev/null
  [[ "$x $y" == "$wx $wy" ]] || fail "the widget locked before the start moved from $wx,$wy to $x,$y"
  clean_widget_state "$folder"
}
