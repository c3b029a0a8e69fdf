# The 32-bit program against the 64-bit build of the same sources, run by
# tests/e2e/emu32.sh (TW_E2E_EXTRA_SUITES): the same first start and refresh
# against the same stand-in services must send the same request bytes, write
# the same files and draw the same pixels, and a close request must end both
# with code 0. What differs between them is the machine code only: pointer
# and long sizes, structure layout, calling conventions.
# EMU32_REF_BUILD is the 64-bit build folder, EMU32_REF_PREFIX a 64-bit
# prefix of its own (emu32.sh makes it and touches <prefix>.ready).

# Starts tests/e2e/emu32/recorder.py in the tests' network namespace, its
# files in $1; waits until both ports listen.
emu32_recorder_start() {
  local dir=$1 i
  mkdir -p "$dir"
  local -a enter=()
  [[ -z $NET_PID ]] || enter=(nsenter -t "$NET_PID" -n)
  "${enter[@]}" /usr/bin/python3 "$E2E_DIR/emu32/recorder.py" "$dir" "$REFRESH_FIXTURES" \
    </dev/null >>"$dir/recorder.log" 2>&1 &
  echo $! >"$dir/recorder.pid"
  echo $! >>"$E2E_OUT/clients.pids"
  for ((i = 0; i < 100; i++)); do
    port_listening $FORECAST_PORT && port_listening $LOCATION_PORT && return 0
    sleep 0.1
  done
  fail "the recorder does not listen: $(tail -3 "$dir/recorder.log")"
}

# emu32_run_once DIR: a first start against the recorder, the forecast
# stored, the widget's pixels, then a close request; the program's exit code,
# its files and the requests' bytes land in DIR.
emu32_run_once() {
  local dir=$1 folder widget i x y w h
  require_free_ports
  folder=$(widget_data_folder)
  clean_widget_state "$folder"
  emu32_recorder_start "$dir"
  (
    timeout 120 nsenter -t "$NET_PID" -n "$TW_WINE" "$E2E_EXE" >>"$E2E_OUT/wine.log" 2>&1
    echo $? >"$dir/exit_code"
  ) </dev/null >/dev/null 2>&1 &
  widget=$(wait_for_window FormMain) || fail "$dir: no FormMain window"
  for ((i = 0; i < 150; i++)); do
    grep -aq 'GET /data/101210101.html' "$dir/requests-8765.bin" 2>/dev/null && break
    sleep 0.2
  done
  expect_served_forecast_cached "$folder/CacheInfo.ini"
  # Timer1's redraw, 100 ms after the last write.
  sleep 1.5
  read -r x y w h <<<"$(window_geometry "$widget")"
  echo "$x $y $w $h" >"$dir/geometry"
  convert "$(screenshot "$(basename "$dir")_screen")" -crop "${w}x${h}+$x+$y" +repage "$dir/widget.png"
  # A close request as the system sends it. Not with taskkill: the emulated
  # one finds no processes.
  "$TW_WINE" "$SEND_MESSAGE" TolvaneWeatherApplication 0x10 0 0 >>"$E2E_OUT/wine.log" 2>&1
  for ((i = 0; i < 120; i++)); do
    [[ -s $dir/exit_code ]] && break
    sleep 0.25
  done
  kill "$(cat "$dir/recorder.pid")" 2>/dev/null
  (cd "$folder" && find . -type f -printf '%P %s\n' | LC_ALL=C sort) >"$dir/files"
  cp "$folder/CacheInfo.ini" "$folder/weatherConfig.ini" "$dir/"
  clean_widget_state "$folder"
}

test_emu32_refresh_and_stop_match_the_64_bit_build() {
  local ref=$E2E_OUT/emu32_64bit run=$E2E_OUT/emu32_32bit i
  [[ -n ${EMU32_REF_BUILD:-} && -n ${EMU32_REF_PREFIX:-} ]] || fail "EMU32_REF_BUILD and EMU32_REF_PREFIX are not set"
  [[ -f $EMU32_REF_BUILD/app/TolvaneWeather.exe ]] || fail "$EMU32_REF_BUILD/app/TolvaneWeather.exe is not built"
  rm -rf "$ref" "$run"
  local build
  for build in "$EMU32_REF_BUILD" "$E2E_BUILD"; do
    [[ -f $build/tests/tw_send_message.exe ]] || fail "$build/tests/tw_send_message.exe is not built"
  done
  SEND_MESSAGE=$E2E_BUILD/tests/tw_send_message.exe
  # The 64-bit build first, natively, in its own prefix.
  for ((i = 0; i < 240; i++)); do
    [[ -f $EMU32_REF_PREFIX.ready ]] && break
    sleep 0.5
  done
  [[ -f $EMU32_REF_PREFIX.ready ]] || fail "the 64-bit prefix $EMU32_REF_PREFIX is not ready"
  (
    export WINEPREFIX=$EMU32_REF_PREFIX WINEARCH=win64 TW_WINE=/usr/lib/wine/wine64 E2E_EXE=$EMU32_REF_BUILD/app/TolvaneWeather.exe
    SEND_MESSAGE=$EMU32_REF_BUILD/tests/tw_send_message.exe
    unset E2E_DATA_DIR
    emu32_run_once "$ref"
    "$TW_WINESERVER" -k 2>/dev/null
    "$TW_WINESERVER" -w 2>/dev/null
    true
  ) || fail "the 64-bit build's run failed"
  log "64-bit build: $(cat "$ref/exit_code" 2>/dev/null) at exit, $(wc -c <"$ref/requests-8765.bin") + $(wc -c <"$ref/requests-8766.bin") request bytes"
  emu32_run_once "$run"
  log "32-bit program: $(cat "$run/exit_code" 2>/dev/null) at exit"

  local name differing problems=()
  for build in "$ref" "$run"; do
    [[ $(cat "$build/exit_code" 2>/dev/null) == 0 ]] ||
      problems+=("${build##*/}: exit code [$(cat "$build/exit_code" 2>/dev/null)] after the close request")
  done
  for name in requests-8766.bin requests-8765.bin CacheInfo.ini weatherConfig.ini files geometry; do
    [[ -s $ref/$name ]] || { problems+=("64-bit build: no $name"); continue; }
    if ! cmp -s "$ref/$name" "$run/$name"; then
      problems+=("$name differs from the 64-bit build's:
$(diff <(cat -A "$ref/$name") <(cat -A "$run/$name" 2>&1) | head -20)")
    fi
  done
  differing=$(compare -metric AE "$ref/widget.png" "$run/widget.png" "$run/widget_difference.png" 2>&1 >/dev/null)
  log "pixels differing from the 64-bit build's: $differing"
  [[ $differing == 0 ]] || problems+=("the widget's pixels differ from the 64-bit build's: $differing (widget_difference.png)")
  if ((${#problems[@]} > 0)); then
    printf '%s\n' "${problems[@]}"
    fail "the 32-bit program differs from the 64-bit build"
  fi
  log "same request bytes, files, pixels and exit code as the 64-bit build"
}
