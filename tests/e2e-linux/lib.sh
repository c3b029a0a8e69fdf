# Helpers of the native end-to-end tests, beside the generic ones of
# tests/e2e/lib.sh (log, fail, wait_for_window, window_geometry, screenshot,
# pixel, start_xmessage, stacked_above). Expects what run.sh exports.

readonly LX_TEMPLATES=$E2E_DIR/../../resources
readonly LX_FIXTURES=$E2E_DIR/fixtures
readonly FORECAST_PORT=8765 LOCATION_PORT=8766

# The widget opens at the settings' formLeft/formTop, (500, 300) on a first start.
readonly APP_X=500 APP_Y=300

lx_data() { echo "$XDG_DATA_HOME/tolvane-weather"; }
lx_autostart() { echo "$XDG_CONFIG_HOME/autostart/tolvane-weather.desktop"; }

# Notes a pid for the runner to end after the test.
lx_owned() { echo "$1" >>"$E2E_OUT/clients.pids"; }

# The tests that run under both window managers (run.sh's second pass).
LX_EVERY_MANAGER=(
  test_widget_is_on_every_workspace_and_stays_through_a_window_manager_restart
  test_hotkey_brings_the_widget_forward_until_another_window_is_clicked
  test_hotkey_lifts_the_widget_and_a_click_on_a_transparent_pixel_reaches_the_window_below
  test_live_scale_change_resizes_and_redraws_the_widget_and_the_dialog
  # Last: under xfwm4 a widget started after a show-desktop round trip is
  # not always lifted by F8 above a window opened before it (not understood yet).
  test_widget_stays_through_show_desktop
)

# The suite's window manager ($LX_WM), started or, with --replace, put in
# place of the running one (a restart); waits until it manages the screen.
# Its pid is kept in $E2E_TOP/wm.pid, outside any one test's clients.
lx_start_wm() {
  local old="" new i
  [[ -f $E2E_TOP/wm.pid ]] && old=$(cat "$E2E_TOP/wm.pid")
  local -a replace=()
  [[ -n $old ]] && replace=(--replace)
  case $LX_WM in
    # In a session of its own: a manager restarted by a test outlives the test.
    openbox) setsid openbox --sm-disable "${replace[@]}" >>"$E2E_OUT/openbox.log" 2>&1 & ;;
    xfwm4)
      # Its own compositor; no vertical blank under Xvfb, no session manager.
      DBUS_SESSION_BUS_ADDRESS=${LX_DBUS_ADDRESS:-} NO_AT_BRIDGE=1 \
        setsid xfwm4 --compositor=on --vblank=off --sm-client-disable "${replace[@]}" >>"$E2E_OUT/xfwm4.log" 2>&1 &
      ;;
    *) return 1 ;;
  esac
  new=$!
  echo "$new" >"$E2E_TOP/wm.pid"
  if [[ -n $old ]]; then
    for ((i = 0; i < 100; i++)); do
      kill -0 "$old" 2>/dev/null || break
      sleep 0.1
    done
    kill "$old" 2>/dev/null
  fi
  # Within 30 s: a busy machine can take seconds to start one.
  for ((i = 0; i < 300; i++)); do
    kill -0 "$new" 2>/dev/null || return 1
    if [[ $(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null) == *'window id'* ]] &&
      wmctrl -m 2>/dev/null | grep -qi "name: $LX_WM"; then
      [[ $LX_WM != xfwm4 ]] && return 0
      # xfwm4 is ready once its compositor holds the selection.
      "$E2E_OUT/xsend" compositor && return 0
    fi
    sleep 0.1
  done
  return 1
}

# The compositor for this test; its pid is noted. xfwm4 brings its own.
lx_compositor() {
  if [[ $LX_WM == xfwm4 ]]; then
    "$E2E_OUT/xsend" compositor || fail "xfwm4's compositor does not run"
    return 0
  fi
  xcompmgr >>"$E2E_OUT/xcompmgr.log" 2>&1 &
  lx_owned $!
  LX_COMPOSITOR_PID=$!
  local i
  for ((i = 0; i < 50; i++)); do
    "$E2E_OUT/xsend" compositor && return 0
    sleep 0.1
  done
  fail "xcompmgr does not own the compositor selection"
}

# The tests' servers and the program share a network namespace of their own,
# so no other copy on the machine answers on 8765/8766 and none of theirs
# lands here. The X server is reached through its socket file, which the
# namespace does not hide. Without the right to make one, the machine's
# loopback serves.
NET_PID=""
lx_network() {
  unshare -n sleep 600 </dev/null >/dev/null 2>&1 &
  local pid=$!
  lx_owned "$pid"
  sleep 0.1
  if kill -0 "$pid" 2>/dev/null && nsenter -t "$pid" -n ip link set lo up 2>/dev/null; then
    NET_PID=$pid
  else
    kill "$pid" 2>/dev/null
    log "no private network namespace: the services' ports are the machine's"
  fi
}
in_net() {
  if [[ -n $NET_PID ]]; then nsenter -t "$NET_PID" -n "$@"; else "$@"; fi
}

# Starts the program (in the tests' namespace when there is one); its pid
# goes to LX_PID. The program itself is the background job (nsenter execs
# it), so a signal to that pid reaches the program.
LX_PID=""
lx_start() {
  [[ -n $NET_PID ]] || lx_network
  if [[ -n $NET_PID ]]; then
    nsenter -t "$NET_PID" -n "$LX_EXE" >>"$E2E_OUT/program.log" 2>&1 &
  else
    "$LX_EXE" >>"$E2E_OUT/program.log" 2>&1 &
  fi
  LX_PID=$!
  lx_owned "$LX_PID"
}

# Runs the command until it succeeds, at most $1 seconds.
lx_until() {
  local limit=$1 i
  shift
  for ((i = 0; i < limit * 4; i++)); do
    "$@" && return 0
    sleep 0.25
  done
  return 1
}

# Waits until window $1 is $2 x $3 pixels (at most 10 s).
lx_wait_size() {
  local id=$1 i w h
  for ((i = 0; i < 40; i++)); do
    read -r _ _ w h <<<"$(window_geometry "$id")"
    [[ "$w $h" == "$2 $3" ]] && return 0
    sleep 0.25
  done
  return 1
}

# Waits for the widget window (a mapped window titled FormMain); prints its id.
lx_widget() { wait_for_window FormMain "${1:-20}"; }

# Asks the program to end as the session's tools do (SIGTERM runs the close
# handler), then waits until it is gone.
lx_close() {
  local pid=$1 i start
  start=$(date +%s%N)
  kill -TERM "$pid" 2>/dev/null
  for ((i = 0; i < 400; i++)); do
    if ! kill -0 "$pid" 2>/dev/null; then
      log "ended $((($(date +%s%N) - start) / 1000000)) ms after SIGTERM"
      return 0
    fi
    sleep 0.025
  done
  fail "the program did not end within 10 s of SIGTERM"
}

# Writes the settings file before the first start: the template with these
# [CONFIG] lines first (the first of a key counts).
lx_seed_settings() {
  local folder
  folder=$(lx_data)
  mkdir -p "$folder"
  { printf '[CONFIG]\r\n'; printf '%s\r\n' "$@"; tail -c +11 "$LX_TEMPLATES/templates/weatherConfig.ini"; } >"$folder/weatherConfig.ini"
}

# A private nginx (fixtures of the Windows tests, or the folder $2) on both
# ports; waits until they listen.
lx_nginx() {
  local dir=$E2E_OUT/nginx-$1 fixtures=${2:-$LX_FIXTURES}
  [[ -n $NET_PID ]] || lx_network
  mkdir -p "$dir/nginx-temp"
  sed -e "s|@DIR@|$dir|g" -e "s|@FIXTURES@|$fixtures|g" "$LX_FIXTURES/nginx.conf.in" >"$dir/nginx.conf"
  local -a enter=()
  [[ -z $NET_PID ]] || enter=(nsenter -t "$NET_PID" -n)
  "${enter[@]}" nginx -p "$dir" -e "$dir/nginx-error.log" -c "$dir/nginx.conf" -g "daemon off; pid $dir/nginx.pid;" \
    </dev/null >>"$dir/nginx.out" 2>&1 &
  lx_owned $!
  local i
  for ((i = 0; i < 50; i++)); do
    [[ -n $(in_net ss -Hltn "sport = :$FORECAST_PORT") && -n $(in_net ss -Hltn "sport = :$LOCATION_PORT") ]] && return 0
    sleep 0.1
  done
  fail "nginx does not listen: $(tail -3 "$dir/nginx-error.log")"
}
lx_access_log() { cat "$E2E_OUT/nginx-$1/access.log" 2>/dev/null; }
lx_wait_request() {
  local name=$1 pattern=$2 limit=$3 i line
  for ((i = 0; i < limit * 5; i++)); do
    line=$(lx_access_log "$name" | grep -E -- "$pattern" | head -1)
    [[ -n $line ]] && { echo "$line"; return 0; }
    sleep 0.2
  done
  return 1
}

crop() { convert "$1" -crop "$4x$5+$2+$3" +repage "$6"; }
image_distance() { compare -metric RMSE "$1" "$2" null: 2>&1 | sed -n 's/.*(\([0-9.e+-]*\)).*/\1/p'; }

# The right end (x, -1 when none) of the light text of an image.
text_right_edge() {
  local box w x
  box=$(convert "$1" -channel RGB -separate -evaluate-sequence min -threshold 78% -format '%@' info: 2>/dev/null)
  w=${box%%x*} x=${box#*+}
  x=${x%%+*}
  if [[ $w =~ ^[0-9]+$ && $x =~ ^[0-9]+$ ]] && ((w > 0)); then echo $((x + w - 1)); else echo -1; fi
}

# Presses the pointer at ($1, $2) and moves it by (40, 20) in steps.
lx_drag() {
  local x=$1 y=$2 step
  xdotool mousemove "$x" "$y"
  sleep 0.2
  xdotool mousedown 1
  for step in 1 2 3 4; do
    xdotool mousemove $((x + step * 10)) $((y + step * 5))
    sleep 0.1
  done
  xdotool mouseup 1
  sleep 0.4
}

# Moves the pointer onto the panel and along a row that takes the pointer to
# the strip button at window point ($3, $4) of the widget at ($1, $2).
lx_onto_strip() {
  local wx=$1 wy=$2 x=$3 y=$4 step
  xdotool mousemove $((wx + 150)) $((wy + 100))
  sleep 0.3
  for step in 200 250 258 262 266 $x; do
    xdotool mousemove $((wx + step)) $((wy + 100))
    sleep 0.1
  done
  xdotool mousemove $((wx + x)) $((wy + y))
}

# Presses and lets go key $2 on window $1 through the server (XTEST), as a
# user does. Not `xdotool key --window`: it takes XTEST only while the window
# has the focus, so for a key that closes the window the press closed it and
# the release went to the gone window as a sent event; the server then held
# the key down, repeating into whatever window took the focus next (a later
# test's dialog closed by itself on the repeated Escape).
lx_key_on() {
  timeout 5 xdotool windowfocus --sync "$1" 2>/dev/null
  xdotool key "$2"
}

# Lets go every key the server holds down (a test that ended between a
# press and its release); prints what it let go.
lx_release_keys() {
  local code sym
  for code in $("$E2E_TOP/xsend" keys-down 2>/dev/null); do
    sym=$(xmodmap -pke | awk -v c="$code" '$2 == c {print $4; exit}')
    [[ -n $sym && $sym != NoSymbol ]] && xdotool keyup "$sym"
    echo "key $code ($sym) was held down"
  done
}

# Waits for a mapped window of the program titled exactly $1; prints its id.
lx_dialog() {
  local i id
  for ((i = 0; i < 40; i++)); do
    for id in $(xdotool search --onlyvisible --classname tolvane-weather 2>/dev/null); do
      if xprop -id "$id" _NET_WM_NAME 2>/dev/null | grep -qxF "_NET_WM_NAME(UTF8_STRING) = \"$1\""; then
        echo "$id"
        return 0
      fi
    done
    sleep 0.25
  done
  return 1
}

# The window the window manager stacks for a client window: its frame, or
# the window itself when it has none.
lx_frame() {
  local id=$1 parent root
  root=$(xwininfo -root | awk '/Window id:/ {print $4}')
  while :; do
    parent=$(xwininfo -children -id "$id" 2>/dev/null | awk '/Parent window id:/ {print $4}')
    [[ -z $parent || $parent == "$root" ]] && break
    id=$parent
  done
  printf '%d\n' "$id"
}

# The distance between the three-day outlook (60, 194, 183 x 94 units) of
# the widget at ($2, $3) in screenshot $1 and the snapshot tool's drawing of
# the same data folder at scale $4 (the weather line is left out: it shows
# the failed refresh's text). Prints nothing when the tool is not built.
lx_outlook_distance() {
  local shot=$1 x=$2 y=$3 scale=$4 name=$5
  local tool=${TW_E2E_SNAPSHOT:-$LX_DIR/../../build/native/tools/snapshot/snapshot}
  [[ -x $tool ]] || return 0
  "$tool" --data "$(lx_data)/" --scale "$scale" --out "$E2E_OUT/${name}_native-alpha.png" >>"$E2E_OUT/snapshot.log" 2>&1 ||
    fail "the snapshot tool failed at $scale"
  convert "$E2E_OUT/${name}_native-alpha.png" -background "rgb($(pixel "$shot" $((x + 2)) $((y + 2))))" \
    -flatten "$E2E_OUT/${name}_native.png"
  local cx cy cw ch
  read -r cx cy cw ch <<<"$(awk -v s="$scale" 'BEGIN {printf "%d %d %d %d", 60 * s, 194 * s, 183 * s, 94 * s}')"
  crop "$shot" $((x + cx)) $((y + cy)) "$cw" "$ch" "$E2E_OUT/${name}_outlook.png"
  crop "$E2E_OUT/${name}_native.png" "$cx" "$cy" "$cw" "$ch" "$E2E_OUT/${name}_outlook_native.png"
  image_distance "$E2E_OUT/${name}_outlook.png" "$E2E_OUT/${name}_outlook_native.png"
}
