#!/usr/bin/env bash
# End-to-end tests of the native X11 program `tolvane-weather` on a private
# X server (Xvfb) with a window manager (openbox) and a compositor
# (xcompmgr), all from Debian. Each test runs in a fresh shell with a time
# budget, a fresh data folder ($XDG_DATA_HOME) and configuration folder
# ($XDG_CONFIG_HOME), and the X resources of the start.
#
#   tests/e2e-linux/run.sh [test name ...]
#
# TW_E2E_LINUX_BUILD picks the build folder (default build/linux).
set -uo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
E2E_DIR=$ROOT/tests/e2e
LX_DIR=$ROOT/tests/e2e-linux
BUDGET=${TW_E2E_BUDGET:-90}

for tool in Xvfb openbox xcompmgr xdotool xwininfo xprop xrdb xmessage import convert cc; do
  if ! command -v "$tool" >/dev/null; then
    echo "e2e-linux: skipped, $tool is missing (scripts/install-deps.sh installs it)"
    exit 0
  fi
done

LX_BUILD=$ROOT/${TW_E2E_LINUX_BUILD:-build/linux}
LX_BUILD=$(cd "$LX_BUILD" 2>/dev/null && pwd) || { echo "e2e-linux: no build folder ${TW_E2E_LINUX_BUILD:-build/linux}"; exit 1; }
LX_EXE=$LX_BUILD/app/linux/tolvane-weather
[[ -x $LX_EXE ]] || { echo "e2e-linux: $LX_EXE is not built"; exit 1; }
E2E_OUT=$LX_BUILD/e2e-linux
rm -rf "$E2E_OUT"
mkdir -p "$E2E_OUT"
cc -O2 -o "$E2E_OUT/xsend" "$LX_DIR/helpers/xsend.c" $(pkg-config --cflags --libs xcb) ||
  { echo "e2e-linux: the helper does not build"; exit 1; }

# A private X server on the first free display number.
display=""
for n in $(seq 141 190); do
  if [[ ! -e /tmp/.X$n-lock && ! -e /tmp/.X11-unix/X$n ]]; then
    display=$n
    break
  fi
done
[[ -n $display ]] || { echo "e2e-linux: no free X display"; exit 1; }
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >"$E2E_OUT/xvfb.log" 2>&1 &
XVFB_PID=$!
export DISPLAY=":$display"
for _ in $(seq 50); do
  xwininfo -root >/dev/null 2>&1 && break
  sleep 0.1
done
# A plain grey desktop, so a black rectangle or a stray pixel shows.
xsetroot -solid '#4a6a8a' 2>/dev/null || true

cleanup() {
  kill "$XVFB_PID" 2>/dev/null || true
  wait "$XVFB_PID" 2>/dev/null || true
}
trap cleanup EXIT

# The window manager runs for the whole suite; the compositor is started by
# each test (lx_compositor), so a test without one can have that.
openbox --sm-disable >"$E2E_OUT/openbox.log" 2>&1 &
echo $! >"$E2E_OUT/openbox.pid"
for _ in $(seq 50); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done

export LANG=zh_CN.UTF-8 LX_EXE E2E_OUT E2E_DIR LX_DIR LX_BUILD
export XDG_DATA_HOME=$E2E_OUT/home/data XDG_CONFIG_HOME=$E2E_OUT/home/config HOME=$E2E_OUT/home
echo "e2e-linux: display :$display, program $LX_EXE"

LX_SUITES=("$LX_DIR/lib.sh")
for suite in "$LX_DIR"/*_tests.sh; do
  [[ -f $suite ]] && LX_SUITES+=("$suite")
done
export LX_SUITES_TEXT="${LX_SUITES[*]}"
source "$E2E_DIR/lib.sh"
for suite in "${LX_SUITES[@]}"; do source "$suite"; done
if [[ $# -gt 0 ]]; then
  tests=("$@")
else
  mapfile -t tests < <(declare -F | awk '$3 ~ /^test_/ {print $3}')
fi

passed=0 failed=0
for t in "${tests[@]}"; do
  rm -rf "$E2E_OUT/home"
  mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
  xrdb -remove 2>/dev/null
  xsetroot -solid '#4a6a8a' 2>/dev/null
  xdotool mousemove 10 10
  start=$SECONDS
  timeout -k 5 "$BUDGET" bash -c 'source "$E2E_DIR/lib.sh"; for s in $LX_SUITES_TEXT; do source "$s"; done; set -u; "$1"' _ "$t" \
    >"$E2E_OUT/$t.log" 2>&1
  code=$?
  # What a test started (the program, servers, xmessage, the compositor) ends with it.
  if [[ -f $E2E_OUT/clients.pids ]]; then
    mapfile -t owned <"$E2E_OUT/clients.pids"
    rm -f "$E2E_OUT/clients.pids"
    kill "${owned[@]}" 2>/dev/null
    for _ in $(seq 50); do
      alive=()
      for pid in "${owned[@]}"; do kill -0 "$pid" 2>/dev/null && alive+=("$pid"); done
      [[ ${#alive[@]} -eq 0 ]] && break
      sleep 0.1
    done
    if [[ ${#alive[@]} -gt 0 ]]; then
      echo "    (still running 5 s after SIGTERM: $(ps -o pid=,args= -p "${alive[*]// /,}" | tr '\n' ';'))"
      kill -9 "${alive[@]}" 2>/dev/null
    fi
  fi
  if [[ $code -eq 0 ]]; then
    passed=$((passed + 1))
    echo "PASS $t ($((SECONDS - start)) s)"
  else
    failed=$((failed + 1))
    [[ $code -eq 124 ]] && echo "over the time budget of $BUDGET s" >>"$E2E_OUT/$t.log"
    echo "FAIL $t ($((SECONDS - start)) s)"
    sed 's/^/    /' "$E2E_OUT/$t.log" | tail -15
  fi
done
echo "e2e-linux: screenshots and logs in $E2E_OUT"
echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
