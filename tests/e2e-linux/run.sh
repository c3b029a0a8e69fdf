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

source "$E2E_DIR/runner.sh"
e2e_start_xvfb 141 190 "$E2E_OUT/xvfb.log" || exit 1
# A plain grey desktop, so a black rectangle or a stray pixel shows.
xsetroot -solid '#4a6a8a' 2>/dev/null || true

trap e2e_stop_xvfb EXIT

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
echo "e2e-linux: display $DISPLAY, program $LX_EXE"

E2E_SUITES=("$E2E_DIR/lib.sh" "$LX_DIR/lib.sh")
for suite in "$LX_DIR"/*_tests.sh; do
  [[ -f $suite ]] && E2E_SUITES+=("$suite")
done
export E2E_SUITES_TEXT="${E2E_SUITES[*]}"
for suite in "${E2E_SUITES[@]}"; do source "$suite"; done

e2e_before_each() {
  rm -rf "$E2E_OUT/home"
  mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
  xrdb -remove 2>/dev/null
  xsetroot -solid '#4a6a8a' 2>/dev/null
  xdotool mousemove 10 10
}
echo "e2e-linux: screenshots and logs in $E2E_OUT"
e2e_run_tests "$@"
