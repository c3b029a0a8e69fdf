# End-to-end tests of the program's start and end: installation of the data
# folder, the settings applied at start, the error box of a bad setting, the
# position stored at close, the end of a session. run.sh gives each test an
# empty data folder.

TW_ROOT=$(cd "$E2E_DIR/../.." && pwd)

# The template that a data file is installed from.
template_of() {
  case $1 in
    weatherConfig.ini | CacheInfo.ini) echo "$TW_ROOT/resources/templates/$1" ;;
    icons/weatherICO.ini) echo "$TW_ROOT/resources/templates/weatherICO.ini" ;;
    icons/*.png) echo "$TW_ROOT/resources/icons/${1#icons/}" ;;
  esac
}
data_file_names() {
  local n
  for n in $(seq 1 31); do echo "icons/$n.png"; done
  printf '%s\n' weatherConfig.ini CacheInfo.ini icons/weatherICO.ini
}
# Name, size and modification time of every file in the data folder.
data_listing() { find "$1" -type f -printf '%P %s %T@\n' 2>/dev/null | sort; }

# Writes the data folder's settings file before the program first runs: the
# template with the given [CONFIG] lines put in front of its own (the first
# of a key counts).
seed_settings() {
  local config folder
  config=$(data_file weatherConfig.ini)
  folder=$(dirname "$config")
  mkdir -p "$folder"
  { printf '[CONFIG]\r\n'; printf '%s\r\n' "$@"; tail -c +11 "$TW_ROOT/resources/templates/weatherConfig.ini"; } >"$config"
}

test_first_start_installs_every_data_file_byte_exact() {
  start_app >/dev/null
  wait_for_window FormMain >/dev/null || fail "no FormMain window"
  local folder name count=0
  folder=$(dirname "$(data_file weatherConfig.ini)")
  while read -r name; do
    [[ -f $folder/$name ]] || fail "$name not installed"
    cmp -s "$folder/$name" "$(template_of "$name")" || fail "$name differs from its template"
    count=$((count + 1))
  done < <(data_file_names)
  [[ $count -eq 34 ]] || fail "$count files checked"
  [[ $(find "$folder" -type f | wc -l) -eq 34 ]] || fail "other files in the data folder: $(find "$folder" -type f)"
}

test_later_start_writes_no_file_and_brings_back_a_deleted_one() {
  start_app >/dev/null
  wait_for_window FormMain >/dev/null || fail "no FormMain window"
  sleep 1
  reset_wine
  local folder before after
  folder=$(dirname "$(data_file weatherConfig.ini)")
  printf 'changed' >"$folder/icons/3.png"
  rm "$folder/icons/17.png"
  before=$(data_listing "$folder" | grep -v '^icons/17.png ')
  sleep 1.1  # a rewrite would show in the times
  start_app >/dev/null
  wait_for_window FormMain >/dev/null || fail "no FormMain window"
  sleep 1
  after=$(data_listing "$folder" | grep -v '^icons/17.png ')
  # The first refresh may rewrite the cache; nothing else may change.
  [[ $(grep -v '^CacheInfo.ini ' <<<"$before") == "$(grep -v '^CacheInfo.ini ' <<<"$after")" ]] ||
    fail "files rewritten: $(diff <(echo "$before") <(echo "$after"))"
  [[ $(cat "$folder/icons/3.png") == changed ]] || fail "an existing file was overwritten"
  cmp -s "$folder/icons/17.png" "$TW_ROOT/resources/icons/17.png" || fail "the deleted file did not come back"
}

test_autorun_0_leaves_the_run_value_untouched() {
  seed_settings autoRun=0
  "$TW_WINE" reg add 'HKLM\Software\Microsoft\Windows\CurrentVersion\Run' /v TolvaneWeather /t REG_EXPAND_SZ \
    /d 'C:\elsewhere.exe' /f >>"$E2E_OUT/wine.log" 2>&1
  start_app >/dev/null
  wait_for_window FormMain >/dev/null || fail "no FormMain window"
  sleep 1
  local value
  value=$(reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion\Run' TolvaneWeather)
  [[ $value == 'REG_EXPAND_SZ    C:\elsewhere.exe' ]] || fail "Run value is [$value]"
}

test_close_writes_the_position_and_the_next_start_opens_there() {
  start_app >/dev/null
  local widget
  widget=$(wait_for_window FormMain) || fail "no FormMain window"
  sleep 0.5
  xdotool mousemove $((APP_X + 150)) $((APP_Y + 250)) sleep 0.2 mousedown 1
  for step in 1 2 3 4; do
    xdotool mousemove $((APP_X + 150 - step * 30)) $((APP_Y + 250 + step * 10))
    sleep 0.15
  done
  xdotool mouseup 1
  sleep 0.5
  close_app_and_wait
  local config
  config=$(data_file weatherConfig.ini)
  grep -qa $'^formLeft=380\r$' "$config" || fail "formLeft not written: $(grep -a '^form' "$config")"
  grep -qa $'^formTop=340\r$' "$config" || fail "formTop not written: $(grep -a '^form' "$config")"
  start_app >/dev/null
  widget=$(wait_for_window FormMain) || fail "no FormMain window on the next start"
  read -r x y _ <<<"$(window_geometry "$widget")"
  [[ "$x $y" == "380 340" ]] || fail "next start opened at $x,$y"
}

test_logging_off_ends_the_program_without_the_close_handler() {
  xdotool mousemove 0 0
  start_app >/dev/null
  wait_for_window FormMain >/dev/null || fail "no FormMain window"
  sleep 0.5
  # Wine's end of session: every window is asked, then told that the session ends.
  timeout 20 "$TW_WINE" wineboot --end-session >>"$E2E_OUT/wine.log" 2>&1
  local i
  for ((i = 0; i < 40; i++)); do
    [[ $(count_windows FormMain) -eq 0 ]] && break
    sleep 0.25
  done
  [[ $(count_windows FormMain) -eq 0 ]] || fail "the program still runs after the end of the session"
  grep -qa '^formLeft=' "$(data_file weatherConfig.ini)" && fail "the close handler ran at the end of the session"
  return 0
}

# The error box of a failed start or opening: a visible window of the
# program, neither the widget nor a tooltip; prints its id.
wait_for_error_box() {
  local i id w
  for ((i = 0; i < 80; i++)); do
    for id in $(xdotool search --onlyvisible --class tolvaneweather.exe 2>/dev/null); do
      [[ $(xdotool getwindowname "$id" 2>/dev/null) == FormMain ]] && continue
      read -r _ _ w _ <<<"$(window_geometry "$id")"
      ((${w:-0} >= 100)) && { echo "$id"; return 0; }
    done
    sleep 0.25
  done
  return 1
}
dismiss_error_box() { xdotool windowactivate --sync "$1" key Return 2>/dev/null || xdotool windowfocus "$1" key Return; }

test_interval_that_is_no_integer_shows_the_box_then_the_widget_shows_its_cache_and_refreshes() {
  require_free_ports
  local folder
  folder=$(widget_data_folder)
  clean_widget_state "$folder"
  seed_settings interval=abc
  # A cache of its own city, 东丽, where the built-in sample texts say 北京.
  local cache=$folder/CacheInfo.ini
  iconv -f GBK -t UTF-8 "$TW_ROOT/resources/templates/CacheInfo.ini" | sed 's/^city=北京/city=东丽/' |
    iconv -f UTF-8 -t GBK >"$cache"
  mkdir -p "$E2E_OUT/seeded_cache"
  cp "$cache" "$E2E_OUT/seeded_cache/"
  nginx_start bad_interval
  WINEDEBUG=+win start_app_in_net
  local box
  box=$(wait_for_error_box) || fail "no error box"
  sleep 0.5
  screenshot interval_error_box >/dev/null
  [[ $(count_windows FormMain) -eq 0 ]] || fail "the widget showed before the box was dismissed"
  # The box's text, as Wine logs the setting of a window's text; its caption, from X.
  grep -aq "set_window_text L\"'abc' is not a valid integer value\.\"" "$E2E_OUT/wine.log" ||
    fail "the box's text was not logged: $(grep -a 'valid' "$E2E_OUT/wine.log" | tail -2)"
  xprop -id "$box" _NET_WM_NAME | grep -qF '"岚鹊 - 天气预报"' || fail "box caption: $(xprop -id "$box" _NET_WM_NAME)"
  dismiss_error_box "$box"
  local widget x y
  widget=$(wait_for_window FormMain 20) || fail "no FormMain window after the box"
  # The steps after the interval ran: the position and the autostart value
  # come from the settings, the cache is drawn and the first refresh starts.
  read -r x y _ <<<"$(window_geometry "$widget")"
  [[ "$x $y" == "$APP_X $APP_Y" ]] || fail "window at $x,$y, not at the settings' default place"
  [[ -n $(reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion\Run' TolvaneWeather) ]] ||
    fail "no Run value although autoRun=1 follows the bad interval"
  wait_for_request bad_interval '^[0-9.]+ 8765 "GET /data/101210101.html HTTP/1.1" 200$' 20 >/dev/null ||
    fail "no forecast request after the box: $(access_log bad_interval)"
  # That refresh stores the forecast and then fails on the interval, so the
  # widget keeps what it drew from the cache at start: 东丽, not the sample 北京.
  sleep 1.5
  local shot ground d_cache d_sample
  shot=$(screenshot bad_interval_widget)
  ground=$(pixel "$shot" 5 5)
  native_widget "$E2E_OUT/seeded_cache" "$ground" "$E2E_OUT/bad_interval_cache.png"
  native_widget "" "$ground" "$E2E_OUT/bad_interval_template.png"
  crop_box "$shot" 129 61 126 25 "$x" "$y" "$E2E_OUT/bad_interval_city.png"
  crop_box "$E2E_OUT/bad_interval_cache.png" 129 61 126 25 0 0 "$E2E_OUT/bad_interval_city_cache.png"
  crop_box "$E2E_OUT/bad_interval_template.png" 129 61 126 25 0 0 "$E2E_OUT/bad_interval_city_sample.png"
  d_cache=$(image_distance "$E2E_OUT/bad_interval_city.png" "$E2E_OUT/bad_interval_city_cache.png")
  d_sample=$(image_distance "$E2E_OUT/bad_interval_city.png" "$E2E_OUT/bad_interval_city_sample.png")
  log "city: distance $d_cache to the cache's 东丽, $d_sample to 北京"
  awk -v c="$d_cache" -v s="$d_sample" 'BEGIN {exit !(c < 0.15 && c < 0.75 * s)}' ||
    fail "the widget does not show the cached city (distance $d_cache to it, $d_sample to 北京)"
  nginx_stop bad_interval
  clean_widget_state "$folder"
}

test_widget_on_screen_matches_the_native_snapshot() {
  local snap=${TW_E2E_SNAPSHOT:-$TW_ROOT/build/native/tools/snapshot/snapshot}
  [[ -x $snap ]] || fail "the native snapshot tool $snap is not built"
  xdotool mousemove 0 0
  start_app >/dev/null
  wait_for_window FormMain >/dev/null || fail "no FormMain window"
  # The first refresh ends either way within this time (a redraw from the new
  # cache, or its failure text in the weather line).
  sleep 4
  local shot folder
  shot=$(screenshot snapshot_screen)
  folder=$(dirname "$(data_file weatherConfig.ini)")
  "$snap" --data "$folder" --out "$E2E_OUT/snapshot_native_raw.png" >>"$E2E_OUT/snapshot.log" 2>&1 ||
    fail "the snapshot tool failed: $(tail -2 "$E2E_OUT/snapshot.log")"
  # Both drawn over the black of the empty screen, with the texts masked: the
  # faces differ by design (GDI's on Windows, the pinned FreeType faces on
  # Linux), and the refresh may have put its failure text in the weather line.
  # What is compared: the panel, its frame and band, the pictures, the margins.
  local mask=(-fill black -draw "rectangle 120,40 275,136" -draw "rectangle 60,176 258,197"
    -draw "rectangle 60,236 258,292")
  convert "$shot" -crop 291x312+$APP_X+$APP_Y +repage "${mask[@]}" "$E2E_OUT/snapshot_screen_widget.png"
  convert "$E2E_OUT/snapshot_native_raw.png" -background black -flatten "${mask[@]}" "$E2E_OUT/snapshot_native.png"
  local differing
  differing=$(compare -metric AE -fuzz 25% "$E2E_OUT/snapshot_screen_widget.png" "$E2E_OUT/snapshot_native.png" \
    "$E2E_OUT/snapshot_difference.png" 2>&1 >/dev/null)
  echo "pixels differing by more than 25%: $differing of $((291 * 312))"
  [[ $differing =~ ^[0-9]+$ ]] || fail "compare: $differing"
  ((differing < 291 * 312 / 100)) || fail "$differing pixels differ (see snapshot_difference.png)"
}
