#!/usr/bin/env bash
# End-to-end tests: the real TolvaneWeather.exe under Wine on a private X
# server (Xvfb), driven with xdotool, seen through screenshots and Wine's own
# registry tool. Each test runs in a fresh shell with a time budget; the
# runner prints "N passed, N failed" and fails when any test failed.
#
#   tests/e2e/run.sh [test name ...]
#
# TW_E2E_BUILD picks the Windows build folder (default: the one Wine runs here).
# TW_E2E_EXTRA_SUITES names more suite files (tests/e2e/emu32.sh's own).
# TW_E2E_WORKERS=n runs n runners side by side (default 1), each with an X
# server, a Wine prefix and a network namespace of its own (the tests' servers
# listen on fixed ports), each taking the next test from one shared list, so
# they end together; the tests mostly wait, so two share two cores well.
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
E2E_TOP=$E2E_BUILD/e2e
source "$E2E_DIR/runner.sh"

# Every tests.sh and *_tests.sh of the folder holds test_* functions.
E2E_SUITES=("$E2E_DIR/lib.sh" "$E2E_DIR/tests.sh")
for suite in "$E2E_DIR"/*_tests.sh; do
  [[ -f $suite ]] && E2E_SUITES+=("$suite")
done
for suite in ${TW_E2E_EXTRA_SUITES:-}; do E2E_SUITES+=("$suite"); done

worker=""
if [[ ${1:-} == --worker ]]; then
  worker=$2
  shift 2
  E2E_OUT=$E2E_TOP/worker-$worker
  export E2E_QUEUE=$E2E_TOP/queue
  ip link set lo up 2>/dev/null
else
  E2E_OUT=$E2E_TOP
  rm -rf "$E2E_TOP"
  mkdir -p "$E2E_TOP"
  workers=${TW_E2E_WORKERS:-1}
  # A namespace each, or the workers' servers would take each other's ports.
  if ((workers > 1)) && ! unshare -n true 2>/dev/null; then
    echo "e2e: one runner, no network namespaces here (unshare -n)"
    workers=1
  fi
  if ((workers > 1)); then
    if [[ $# -gt 0 ]]; then
      printf '%s\n' "$@" >"$E2E_TOP/queue"
    else
      grep -ohE '^test_[A-Za-z0-9_]+' "${E2E_SUITES[@]}" | sort >"$E2E_TOP/queue"
    fi
    echo "e2e: $(wc -l <"$E2E_TOP/queue") tests, $workers runners side by side (logs in $E2E_TOP/worker-<n>.log)"
    pids=()
    for n in $(seq "$workers"); do
      unshare -n "$E2E_DIR/run.sh" --worker "$n" >"$E2E_TOP/worker-$n.log" 2>&1 &
      pids+=($!)
    done
    status=0
    for pid in "${pids[@]}"; do wait "$pid" || status=1; done
    passed=0 failed=0 retried=0
    for n in $(seq "$workers"); do
      echo "== runner $n"
      cat "$E2E_TOP/worker-$n.log"
      read -r p f r < <(awk '/ passed, .* failed$/ {p = $1; f = $3} / passed only on a second try$/ {r = $1} END {print p + 0, f + 0, r + 0}' "$E2E_TOP/worker-$n.log")
      passed=$((passed + p)) failed=$((failed + f)) retried=$((retried + r))
    done
    ((retried == 0)) || echo "$retried passed only on a second try"
    echo "$passed passed, $failed failed"
    exit $status
  fi
fi
mkdir -p "$E2E_OUT"

# Each runner looks for a free display from a place of its own.
first_display=$((90 + 10 * ${worker:-0}))
e2e_start_xvfb "$first_display" 140 "$E2E_OUT/xvfb.log" || exit 1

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
# The services wineboot started end by themselves; one that hangs (seen
# under emulation, tests/e2e/emu32.sh) is ended after two minutes.
timeout 120 "$TW_WINESERVER" -w || "$TW_WINESERVER" -k

export E2E_SUITES_TEXT="${E2E_SUITES[*]}"
for suite in "${E2E_SUITES[@]}"; do source "$suite"; done

e2e_before_each() {
  reset_wine
  # What one test leaves in the data folder (a position, a bad setting) must not steer the next.
  reset_data
}
echo "e2e: screenshots and logs in $E2E_OUT"
e2e_run_tests "$@"
