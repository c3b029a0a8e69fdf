#!/usr/bin/env bash
# End-to-end tests of the native program's Wayland host under sway (wlroots,
# wlr-layer-shell) in headless mode (WLR_BACKENDS=headless,
# WLR_RENDERER=pixman), with grim's screenshots of the output and swaymsg's
# seat commands for the pointer. Each test starts a fresh sway (at scale 1
# unless it says otherwise) with a fresh data folder, and a budget of
# $TW_E2E_BUDGET seconds. The X11 suite (run.sh) is separate and unchanged.
#
#   tests/e2e-linux/run_wayland.sh [test name ...]
#
# TW_E2E_LINUX_BUILD picks the build folder (default build/linux).
set -uo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
BUDGET=${TW_E2E_BUDGET:-90}

for tool in sway swaymsg grim swaybg weston-image convert; do
  if ! command -v "$tool" >/dev/null; then
    echo "e2e-wayland: skipped, $tool is missing (scripts/install-deps.sh installs it)"
    exit 0
  fi
done

LX_BUILD=$ROOT/${TW_E2E_LINUX_BUILD:-build/linux}
LX_BUILD=$(cd "$LX_BUILD" 2>/dev/null && pwd) || { echo "e2e-wayland: no build folder"; exit 1; }
LX_EXE=$LX_BUILD/app/linux/tolvane-weather
[[ -x $LX_EXE ]] || { echo "e2e-wayland: $LX_EXE is not built"; exit 1; }
TOP=$LX_BUILD/e2e-wayland
rm -rf "$TOP"
mkdir -p "$TOP"
# The tests' pointer: a virtual pointer (wlr-virtual-pointer) of our own, as
# the headless seat has no device.
WLPOINTER=""
scanner=$(pkg-config --variable=wayland_scanner wayland-scanner 2>/dev/null)
if [[ -n $scanner ]] && mkdir -p "$TOP/helper" &&
  "$scanner" client-header tests/e2e-linux/helpers/wlr-virtual-pointer-unstable-v1.xml \
    "$TOP/helper/wlr-virtual-pointer-unstable-v1-client.h" &&
  "$scanner" private-code tests/e2e-linux/helpers/wlr-virtual-pointer-unstable-v1.xml "$TOP/helper/protocol.c" &&
  cc -O2 -o "$TOP/helper/wlpointer" -I"$TOP/helper" tests/e2e-linux/helpers/wlpointer.c "$TOP/helper/protocol.c" \
    $(pkg-config --cflags --libs wayland-client); then
  WLPOINTER=$TOP/helper/wlpointer
fi
export LX_EXE TOP BUDGET WLPOINTER LANG=zh_CN.UTF-8
unset DISPLAY WAYLAND_DISPLAY SWAYSOCK

# The widget opens at (500, 300) device pixels on a first start.
readonly APP_X=500 APP_Y=300 BACKDROP=74,106,138 # #4a6a8a

log() { echo "[$(date +%T)] $*"; }
fail() {
  echo "FAILED: $*"
  exit 1
}

# A sway of the test's own on a headless output at scale $1, 1280 x 800
# logical pixels (the mode is that times the scale).
start_sway() {
  local scale=${1:-1} i
  # Short: a socket's path has room for 107 bytes.
  XDG_RUNTIME_DIR=$(mktemp -d /tmp/tw-wayland.XXXXXX) || fail "no runtime folder"
  export XDG_RUNTIME_DIR
  echo "$XDG_RUNTIME_DIR" >>"$OUT/runtime-dirs"
  # sway refuses to run as root (it could not drop the rights): as root, the
  # compositor runs as nobody in a folder of its own, and the clients (root)
  # reach its sockets all the same.
  local -a as_user=()
  if [[ $(id -u) == 0 ]]; then
    chown nobody "$XDG_RUNTIME_DIR"
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
  fi
  cat >"$OUT/sway.config" <<EOF
output HEADLESS-1 resolution $((1280 * scale))x$((800 * scale)) position 0 0 scale $scale bg #4a6a8a solid_color
xwayland disable
default_border none
focus_follows_mouse no
EOF
  unset SWAYSOCK WAYLAND_DISPLAY  # a set SWAYSOCK would be where the new sway listens
  WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 HOME=$XDG_RUNTIME_DIR \
    "${as_user[@]}" sway -c "$OUT/sway.config" >"$OUT/sway.log" 2>&1 &
  SWAY_PID=$!
  echo $! >>"$OUT/pids"
  for ((i = 0; i < 150; i++)); do
    SWAYSOCK=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock 2>/dev/null | head -1)
    local socket
    socket=$(ls "$XDG_RUNTIME_DIR" 2>/dev/null | grep -E '^wayland-[0-9]+$' | head -1)
    if [[ -n $SWAYSOCK && -n $socket ]] && SWAYSOCK=$SWAYSOCK swaymsg -t get_outputs >/dev/null 2>&1; then
      export SWAYSOCK WAYLAND_DISPLAY=$socket
      return 0
    fi
    sleep 0.2
  done
  ls -la "$XDG_RUNTIME_DIR" >>"$OUT/sway.log" 2>&1
  fail "sway does not start (see $OUT/sway.log)"
}

# Starts the program; its pid goes to PROGRAM.
PROGRAM=""
start_program() {
  "$LX_EXE" >>"$OUT/program.log" 2>&1 &
  PROGRAM=$!
  echo "$PROGRAM" >>"$OUT/pids"
}

shot() {
  grim -o HEADLESS-1 "$OUT/$1.png" 2>>"$OUT/grim.log"
  echo "$OUT/$1.png"
}
pixel() { convert "$1" -format "%[fx:int(255*p{$2,$3}.r)],%[fx:int(255*p{$2,$3}.g)],%[fx:int(255*p{$2,$3}.b)]" info:; }

# The widget's opaque box in a screenshot: "left top right bottom" of the
# pixels that are not the backdrop, or nothing.
widget_box() {
  convert "$1" -fill black -fuzz 2% +opaque "rgb($BACKDROP)" -fill white -opaque "rgb($BACKDROP)" \
    -negate -trim -format '%X %Y %w %h' info: 2>/dev/null |
    awk '{gsub(/\+/, "", $1); gsub(/\+/, "", $2); if ($3 > 1) print $1, $2, $1 + $3, $2 + $4}'
}

# Waits (at most 30 s) until the screen shows something at (x, y) other than the backdrop.
wait_for_widget() {
  local i
  for ((i = 0; i < 120; i++)); do
    [[ $(pixel "$(shot waiting)" "$1" "$2") != "$BACKDROP" ]] && return 0
    sleep 0.25
  done
  fail "nothing shows at ($1, $2)"
}

# Whether screenshots $1 and $2 are the same inside the box "l t r b".
same_region() {
  local l t r b
  read -r l t r b <<<"$3"
  local geometry=$((r - l))x$((b - t))+$l+$t
  convert "$1" -crop "$geometry" +repage "$OUT/region-a.png" &&
    convert "$2" -crop "$geometry" +repage "$OUT/region-b.png" &&
    [[ $(compare -metric AE "$OUT/region-a.png" "$OUT/region-b.png" null: 2>&1) == 0 ]]
}

# same_region with the pointer's picture at ($4, $5) masked in both (sway
# draws the cursor into the output that grim captures).
same_region_but_pointer() {
  local mask="rectangle $(($4 - 2)),$(($5 - 2)) $(($4 + 32)),$(($5 + 32))"
  convert "$1" -fill black -draw "$mask" "$OUT/masked-a.png" &&
    convert "$2" -fill black -draw "$mask" "$OUT/masked-b.png" &&
    same_region "$OUT/masked-a.png" "$OUT/masked-b.png" "$3"
}

# The settings file with the given "key=value" lines in its [CONFIG] section.
seed_settings() {
  local folder=$XDG_DATA_HOME/tolvane-weather
  mkdir -p "$folder"
  { printf '[CONFIG]\r\n'; printf '%s\r\n' "$@"; tail -c +11 "$ROOT/resources/templates/weatherConfig.ini"; } >"$folder/weatherConfig.ini"
}
setting() {
  iconv -f GBK -t UTF-8 "$XDG_DATA_HOME/tolvane-weather/weatherConfig.ini" | tr -d '\r' |
    awk -v k="$1" 'index($0, k "=") == 1 {print substr($0, length(k) + 2); exit}'
}

# A normal window of another program, tiled over the whole workspace: a
# still picture shown by weston-image.
start_normal_window() {
  convert -size 64x64 xc:'#c03030' "$OUT/red.png"
  weston-image "$OUT/red.png" >>"$OUT/weston-image.log" 2>&1 &
  echo $! >>"$OUT/pids"
  local i
  for ((i = 0; i < 120; i++)); do
    swaymsg -t get_tree 2>/dev/null | grep -q '"app_id": "org.freedesktop.weston.wayland-image"' && { sleep 0.5; return 0; }
    sleep 0.25
  done
  fail "weston-image shows no window"
}

# ---- the tests

test_widget_shows_transparent_and_below_a_normal_window_on_every_workspace() {
  start_sway 1
  start_program
  wait_for_widget $((APP_X + 100)) $((APP_Y + 100))
  local s box
  s=$(shot alone)
  box=$(widget_box "$s")
  log "the widget's box: $box"
  read -r l t r b <<<"$box"
  ((l >= APP_X - 2 && l <= APP_X + 40 && t >= APP_Y - 2 && t <= APP_Y + 40)) ||
    fail "the widget is not at ($APP_X, $APP_Y): its box is $box"
  # Transparency: the backdrop shows inside the widget's rectangle (its
  # rounded corners), never black.
  [[ $(pixel "$s" "$l" "$t") == "$BACKDROP" || $(pixel "$s" "$((r - 1))" "$((b - 1))") == "$BACKDROP" ]] ||
    fail "no backdrop at the widget's corners: $(pixel "$s" "$l" "$t") $(pixel "$s" "$((r - 1))" "$((b - 1))")"
  # A normal window covers it: the bottom layer is below every window.
  start_normal_window
  s=$(shot covered)
  kill -TERM "$PROGRAM"
  wait "$PROGRAM" 2>/dev/null
  sleep 0.5
  same_region "$s" "$(shot window-only)" "$box" || fail "the widget shows over a normal window"
  # Another workspace (empty): the widget, started again, is there too.
  start_program
  sleep 1
  swaymsg workspace 2 >/dev/null
  wait_for_widget $((APP_X + 100)) $((APP_Y + 100))
  sleep 0.5
  s=$(shot workspace2)
  [[ $(widget_box "$s") == "$box" ]] || fail "on workspace 2 the widget's box is $(widget_box "$s"), not $box"
}

test_second_start_brings_the_widget_forward_at_once_and_shows_nothing() {
  start_sway 1
  start_program
  wait_for_widget $((APP_X + 100)) $((APP_Y + 100))
  local box covered
  box=$(widget_box "$(shot alone)")
  start_normal_window
  covered=$(shot covered)
  local t0 t1 status s i up=""
  t0=$(date +%s%N)
  "$LX_EXE" >>"$OUT/second.log" 2>&1
  status=$?
  t1=$(date +%s%N)
  log "the second start ended with $status after $(((t1 - t0) / 1000000)) ms"
  [[ $status == 0 ]] || fail "the second start ended with $status"
  for ((i = 0; i < 40; i++)); do
    s=$(shot forward)
    same_region "$s" "$covered" "$box" || { up=1; break; }
    sleep 0.1
  done
  [[ -n $up ]] || fail "the widget did not come forward"
  log "forward at the $((i + 1)). screenshot after the second copy ended"
  kill -0 "$PROGRAM" || fail "the first copy is gone"
  [[ $(swaymsg -t get_tree | grep -c '"app_id": "tolvane-weather"') == 0 ]] ||
    fail "a window of the program shows in the tree (a second window?)"
  # The user goes back to the other window: the keyboard leaves the widget,
  # which is below it again. A seat without a keyboard tells nobody.
  if swaymsg -t get_seats | grep -q '"keyboard"'; then
    swaymsg '[app_id="org.freedesktop.weston.wayland-image"] focus' >/dev/null
    sleep 0.5
    same_region "$(shot back)" "$covered" "$box" || fail "the widget stays forward after the user went back"
  else
    log "no keyboard on the headless seat: going back is not tried"
  fi
}

test_the_place_is_kept_across_restarts_and_a_drag_moves_it() {
  seed_settings formLeft=200 formTop=120
  start_sway 1
  start_program
  wait_for_widget 300 220
  local before after
  before=$(widget_box "$(shot before)")
  read -r l0 t0 _ <<<"$before"
  # The widget's own corner is its image's: the sun sticks out 8 and 16 pixels.
  ((l0 == 208 && t0 == 136)) || fail "the widget's box is $before, not at (200, 120)"
  [[ -n $WLPOINTER ]] || fail "the pointer helper does not build"
  # A press on the panel where no element takes the pointer drags the widget,
  # in steps as a hand moves it.
  "$WLPOINTER" move 350 370 wait 300 press move 370 380 move 390 390 move 410 400 move 430 410 \
    wait 300 release wait 300 >>"$OUT/wlpointer.log" 2>&1 || fail "the pointer helper failed"
  sleep 0.5
  after=$(widget_box "$(shot dragged)")
  read -r l1 t1 _ <<<"$after"
  log "after the drag: $after"
  ((l1 - l0 == 80 && t1 - t0 == 40)) || fail "the drag moved the widget from $before to $after, not by (80, 40)"
  kill -TERM "$PROGRAM"
  wait "$PROGRAM" 2>/dev/null
  log "stored: formLeft=$(setting formLeft) formTop=$(setting formTop)"
  start_program
  read -r l1 t1 _ <<<"$after"
  wait_for_widget $((l1 + 100)) $((t1 + 100))
  sleep 0.5
  [[ $(widget_box "$(shot restarted)") == "$after" ]] ||
    fail "after a restart the widget's box is $(widget_box "$OUT/restarted.png"), not $after"
}

test_the_pointer_passes_through_transparent_pixels_and_the_panel_takes_it() {
  [[ -n $WLPOINTER ]] || fail "the pointer helper does not build"
  start_sway 1
  start_program
  wait_for_widget $((APP_X + 100)) $((APP_Y + 100))
  sleep 1
  local base box s
  base=$(shot base)
  # The window's whole rectangle (291 x 312): the tool strip shows at its right edge.
  box="$APP_X $APP_Y $((APP_X + 291)) $((APP_Y + 312))"
  # Inside the window's rectangle but left of the panel, where the image is
  # clear: outside the input region, so no hover reaches the widget.
  "$WLPOINTER" move $((APP_X + 10)) $((APP_Y + 290)) wait 2500 >>"$OUT/wlpointer.log" 2>&1 &
  sleep 1.5
  s=$(shot over-clear)
  wait $!
  same_region_but_pointer "$base" "$s" "$box" $((APP_X + 10)) $((APP_Y + 290)) ||
    fail "a pointer over a clear pixel changed the widget"
  # Over the panel: the hover shows the tool strip.
  "$WLPOINTER" move $((APP_X + 150)) $((APP_Y + 260)) wait 2500 >>"$OUT/wlpointer.log" 2>&1 &
  sleep 1.5
  s=$(shot over-panel)
  wait $!
  ! same_region_but_pointer "$base" "$s" "$box" $((APP_X + 150)) $((APP_Y + 260)) ||
    fail "a pointer over the panel shows nothing"
}

test_scale_2_draws_the_widget_twice_as_large_and_crisp() {
  start_sway 1
  start_program
  wait_for_widget $((APP_X + 100)) $((APP_Y + 100))
  local one two
  one=$(widget_box "$(shot scale1)")
  kill -TERM "$PROGRAM"
  wait "$PROGRAM" 2>/dev/null
  kill "$SWAY_PID"
  wait "$SWAY_PID" 2>/dev/null
  start_sway 2
  start_program
  wait_for_widget $((APP_X + 200)) $((APP_Y + 200))
  sleep 0.5
  two=$(widget_box "$(shot scale2)")
  log "scale 1: $one, scale 2: $two"
  read -r l1 t1 r1 b1 <<<"$one"
  read -r l2 t2 r2 b2 <<<"$two"
  local w1=$((r1 - l1)) w2=$((r2 - l2)) h1=$((b1 - t1)) h2=$((b2 - t2))
  ((w2 >= 2 * w1 - 3 && w2 <= 2 * w1 + 3 && h2 >= 2 * h1 - 3 && h2 <= 2 * h1 + 3)) ||
    fail "at scale 2 the widget is ${w2}x${h2}, at 1 ${w1}x${h1}"
}

# ---- the runner: each test in a shell of its own, with a budget

run_one() {
  local name=$1
  export OUT=$TOP/$name
  mkdir -p "$OUT"
  (
    export HOME=$OUT/home XDG_DATA_HOME=$OUT/home/data XDG_CONFIG_HOME=$OUT/home/config
    mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
    "$name"
  ) >"$OUT/test.log" 2>&1 &
  local pid=$! i
  for ((i = 0; i < BUDGET * 10; i++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null
    echo "FAILED: over the budget of $BUDGET s" >>"$OUT/test.log"
  fi
  wait "$pid"
  local status=$?
  if [[ -f $OUT/pids ]]; then
    while read -r p; do kill "$p" 2>/dev/null; done <"$OUT/pids"
  fi
  if [[ -f $OUT/runtime-dirs ]]; then
    while read -r d; do [[ $d == /tmp/tw-wayland.* ]] && rm -rf "$d"; done <"$OUT/runtime-dirs"
  fi
  if [[ $status == 0 ]] && ! grep -q '^FAILED' "$OUT/test.log"; then
    echo "PASS  $name"
    return 0
  fi
  echo "FAIL  $name"
  sed 's/^/      /' "$OUT/test.log" | tail -20
  return 1
}

tests=("$@")
if [[ ${#tests[@]} -eq 0 ]]; then
  mapfile -t tests < <(declare -F | awk '$3 ~ /^test_/ {print $3}')
fi
status=0
for t in "${tests[@]}"; do run_one "$t" || status=1; done
exit $status
