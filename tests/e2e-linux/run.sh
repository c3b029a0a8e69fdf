#!/usr/bin/env bash
# End-to-end tests of the native X11 program `tolvane-weather` on a private
# X server (Xvfb) with a window manager (openbox) and a compositor
# (xcompmgr), all from Debian. Each test runs in a fresh shell with a time
# budget, a fresh data folder ($XDG_DATA_HOME) and configuration folder
# ($XDG_CONFIG_HOME), and the X resources of the start. The tests of what
# a window manager decides (workspaces, stacking, show desktop, a scale
# change) then run again under a second pair: xfwm4 with its own compositor.
#
#   tests/e2e-linux/run.sh [test name ...]
#
# TW_E2E_LINUX_BUILD picks the build folder (default build/linux);
# TW_E2E_LINUX_WM=openbox or xfwm4 runs under that manager only.
set -uo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
E2E_DIR=$ROOT/tests/e2e
LX_DIR=$ROOT/tests/e2e-linux
BUDGET=${TW_E2E_BUDGET:-90}

for tool in Xvfb openbox xcompmgr xdotool xwininfo xprop xrdb xmessage wmctrl import convert cc; do
  if ! command -v "$tool" >/dev/null; then
    echo "e2e-linux: skipped, $tool is missing (scripts/install-deps.sh installs it)"
    exit 0
  fi
done

LX_BUILD=$ROOT/${TW_E2E_LINUX_BUILD:-build/linux}
LX_BUILD=$(cd "$LX_BUILD" 2>/dev/null && pwd) || { echo "e2e-linux: no build folder ${TW_E2E_LINUX_BUILD:-build/linux}"; exit 1; }
LX_EXE=$LX_BUILD/app/linux/tolvane-weather
[[ -x $LX_EXE ]] || { echo "e2e-linux: $LX_EXE is not built"; exit 1; }
E2E_TOP=$LX_BUILD/e2e-linux
E2E_OUT=$E2E_TOP
rm -rf "$E2E_OUT"
mkdir -p "$E2E_OUT"
cc -O2 -o "$E2E_OUT/xsend" "$LX_DIR/helpers/xsend.c" $(pkg-config --cflags --libs xcb) ||
  { echo "e2e-linux: the helper does not build"; exit 1; }
export E2E_TOP

# The package of this build meets Debian's policy (lintian), on a whole run.
if [[ $# -eq 0 ]]; then
  tests/packaging/linux_deb_test.sh || { echo "e2e-linux: the package check failed"; exit 1; }
fi

source "$E2E_DIR/runner.sh"
e2e_start_xvfb 141 190 "$E2E_OUT/xvfb.log" || exit 1
# A plain grey desktop, so a black rectangle or a stray pixel shows.
xsetroot -solid '#4a6a8a' 2>/dev/null || true

# xfwm4 keeps its settings behind a session bus (xfconfd): a private one.
DBUS_PID=""
e2e_linux_stop() {
  [[ -f $E2E_TOP/wm.pid ]] && kill "$(cat "$E2E_TOP/wm.pid")" 2>/dev/null
  [[ -n $DBUS_PID ]] && kill "$DBUS_PID" 2>/dev/null
  e2e_stop_xvfb
}
trap e2e_linux_stop EXIT

export LANG=zh_CN.UTF-8 LX_EXE E2E_DIR LX_DIR LX_BUILD
# The X11 host whatever session this runs in (run_wayland.sh tests the other).
unset WAYLAND_DISPLAY
export TOLVANE_WEATHER_DISPLAY=x11
echo "e2e-linux: display $DISPLAY, program $LX_EXE"

E2E_SUITES=("$E2E_DIR/lib.sh" "$LX_DIR/lib.sh")
for suite in "$LX_DIR"/*_tests.sh; do
  [[ -f $suite ]] && E2E_SUITES+=("$suite")
done
export E2E_SUITES_TEXT="${E2E_SUITES[*]}"
for suite in "${E2E_SUITES[@]}"; do source "$suite"; done

e2e_before_each() {
  # A key left down would repeat into this test's windows.
  local held
  held=$(lx_release_keys)
  [[ -z $held ]] || echo "    (before the test: $held)"
  rm -rf "$E2E_OUT/home"
  mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
  xrdb -remove 2>/dev/null
  xsetroot -solid '#4a6a8a' 2>/dev/null
  wmctrl -s 0 2>/dev/null
  xdotool mousemove 10 10
}

# One pass of the tests under one window manager, with screenshots and logs
# in a folder of its own.
e2e_linux_pass() { # manager test...
  export LX_WM=$1 E2E_OUT=$E2E_TOP/$1
  shift
  mkdir -p "$E2E_OUT"
  cp "$E2E_TOP/xsend" "$E2E_OUT/xsend"
  export XDG_DATA_HOME=$E2E_OUT/home/data XDG_CONFIG_HOME=$E2E_OUT/home/config HOME=$E2E_OUT/home
  lx_start_wm || { echo "e2e-linux: $LX_WM does not start"; return 1; }
  echo "e2e-linux: under $LX_WM; screenshots and logs in $E2E_OUT"
  e2e_run_tests "$@"
}

status=0
if [[ ${TW_E2E_LINUX_WM:-openbox} == openbox ]]; then
  e2e_linux_pass openbox "$@" || status=1
fi
if [[ ${TW_E2E_LINUX_WM:-xfwm4} == xfwm4 ]]; then
  if ! command -v xfwm4 >/dev/null || ! command -v dbus-daemon >/dev/null; then
    echo "e2e-linux: the xfwm4 pass is skipped, xfwm4 or dbus-daemon is missing (scripts/install-deps.sh installs them)"
  else
    bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null) && {
      export LX_DBUS_ADDRESS=${bus%%$'\n'*}
      DBUS_PID=${bus##*$'\n'}
    }
    # The tests whose outcome is the window manager's to decide.
    both=()
    for t in "${LX_EVERY_MANAGER[@]}"; do
      if [[ $# -eq 0 ]] || printf '%s\n' "$@" | grep -qxF "$t"; then both+=("$t"); fi
    done
    if [[ ${#both[@]} -gt 0 ]]; then
      e2e_linux_pass xfwm4 "${both[@]}" || status=1
    fi
  fi
fi
exit $status
