#!/usr/bin/env bash
# End-to-end tests: the real TolvaneWeather.exe under Wine on a private X
# server (Xvfb), driven with xdotool, seen through screenshots and Wine's own
# registry tool. Each test runs in a fresh shell with a time budget; the
# runner prints "N passed, N failed" and fails when any test failed.
#
#   tests/e2e/run.sh [test name ...]
#
# TW_E2E_BUILD picks the Windows build folder (default: the one Wine runs here).
set -uo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
E2E_DIR=$ROOT/tests/e2e
BUDGET=${TW_E2E_BUDGET:-90}

for tool in Xvfb xdotool xwininfo xprop xmessage import convert; do
  if ! command -v "$tool" >/dev/null; then
    echo "e2e: skipped, $tool is missing (scripts/install-deps.sh installs it)"
    exit 0
  fi
done

# Which Wine and which build: the same choice as the Windows unit tests make.
if /usr/lib/wine/wine --version >/dev/null 2>&1; then
  default_build=build/windows TW_WINE=/usr/lib/wine/wine TW_WINESERVER=/usr/lib/wine/wineserver WINEARCH=win32
else
  default_build=build/windows64 TW_WINE=/usr/lib/wine/wine64 TW_WINESERVER=/usr/lib/wine/wineserver64 WINEARCH=win64
fi
E2E_BUILD=$ROOT/${TW_E2E_BUILD:-$default_build}
E2E_BUILD=$(cd "$E2E_BUILD" 2>/dev/null && pwd) || { echo "e2e: no build folder ${TW_E2E_BUILD:-$default_build}"; exit 1; }
E2E_EXE=$E2E_BUILD/app/TolvaneWeather.exe
[[ -f $E2E_EXE ]] || { echo "e2e: $E2E_EXE is not built"; exit 1; }
E2E_OUT=$E2E_BUILD/e2e
rm -rf "$E2E_OUT"
mkdir -p "$E2E_OUT"

source "$E2E_DIR/runner.sh"
e2e_start_xvfb 90 140 "$E2E_OUT/xvfb.log" || exit 1

# A fresh Wine prefix, Chinese as the ANSI code page.
export WINEPREFIX=$E2E_OUT/wineprefix WINEARCH TW_WINE TW_WINESERVER WINEDEBUG=-all LANG=zh_CN.UTF-8
export E2E_BUILD E2E_EXE E2E_OUT E2E_DIR

cleanup() {
  "$TW_WINESERVER" -k 2>/dev/null || true
  e2e_stop_xvfb
}
trap cleanup EXIT

echo "e2e: display $DISPLAY, prefix $WINEPREFIX, program $E2E_EXE"
"$TW_WINE" wineboot -i >>"$E2E_OUT/wine.log" 2>&1
"$TW_WINESERVER" -w

# Every tests.sh and *_tests.sh of the folder holds test_* functions.
E2E_SUITES=("$E2E_DIR/lib.sh" "$E2E_DIR/tests.sh")
for suite in "$E2E_DIR"/*_tests.sh; do
  [[ -f $suite ]] && E2E_SUITES+=("$suite")
done
export E2E_SUITES_TEXT="${E2E_SUITES[*]}"
for suite in "${E2E_SUITES[@]}"; do source "$suite"; done

e2e_before_each() {
  reset_wine
  # What one test leaves in the data folder (a position, a bad setting) must not steer the next.
  reset_data
}
echo "e2e: screenshots and logs in $E2E_OUT"
e2e_run_tests "$@"
