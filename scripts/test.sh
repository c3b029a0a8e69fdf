#!/usr/bin/env bash
# Every test: installs what is missing, checks the formatting, builds the
# native programs (the gateway, the tools, the X11 program, the benchmarks)
# and the Windows presets (warnings are errors in every build), then runs
# three lanes side by side:
#
#   - in front: the gateway's Debian package, the release packages
#     (scripts/package.sh), then the end-to-end tests of the Windows program
#     under Wine, two runners side by side (TW_E2E_WORKERS);
#   - beside it: the unit tests cross-compiled for Windows under Wine, then
#     the end-to-end tests of the native X11 program on an X server of their
#     own;
#   - beside it, after the packages: the release packages built again in a
#     clone in another folder and compared byte for byte;
#   - beside both, at the lowest priority from the end of the native build
#     on: the unit and application tests built with the address and
#     undefined-behaviour sanitizers and run (the one native run of them),
#     then every fuzz target for a short while from its committed seeds
#     (TW_FUZZ_SECONDS each, default 20).
#
# The end-to-end tests mostly wait (on windows, timers, servers), so the
# compiling beside them costs them little; each lane's log is shown as it
# ends. At the end it prints how long each piece took, which kind of machine
# it ran on and how many compiled objects came from the compiler cache.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
logs=$ROOT/build/test-logs

# step <durations file> <name> <command...>
step() {
  local file=$1 name=$2 started=$SECONDS
  shift 2
  echo "== $name"
  "$@"
  printf '%5d s  %s\n' $((SECONDS - started)) "$name" >>"$file"
}

sanitize() {
  cmake --preset sanitize >/dev/null
  cmake --build --preset sanitize
}

# A lane: the script again in its own process group (a failure in front
# stops it whole), writing its own log and durations.
case ${1:-} in
--lane-sanitizers)
  # A lane is a session of its own, and so a scheduling group of its own
  # (autogroup): the group's weight, not only the processes' niceness, keeps
  # it to what the other lanes leave.
  echo 19 >/proc/self/autogroup 2>/dev/null || true
  renice -n 19 $$ >/dev/null
  # The sanitizers' runtime must be the first library a test program loads.
  unset LD_PRELOAD
  file=$logs/durations-sanitizers
  step "$file" "sanitizer build (beside)" sanitize
  # The fuzz targets compile while the tests run: several of those wait
  # (servers, restarts, time-outs) and leave the cores to it.
  scripts/fuzz.sh --build >"$logs/fuzz-build.log" 2>&1 &
  fuzz_build=$!
  step "$file" "unit and application tests, sanitizers (beside)" ctest --preset sanitize
  fuzz_build_status=0
  wait "$fuzz_build" || fuzz_build_status=$?
  cat "$logs/fuzz-build.log"
  ((fuzz_build_status == 0)) || exit "$fuzz_build_status"
  step "$file" "fuzzing (beside)" scripts/fuzz.sh "${TW_FUZZ_SECONDS:-20}"
  exit 0
  ;;
--lane-reproducible)
  # Mostly compiler-cache hits and linking: it yields to the lanes in front.
  echo 10 >/proc/self/autogroup 2>/dev/null || true
  step "$logs/durations-reproducible" "release packages built again in a clone, compared (beside)" \
    tests/packaging/reproducible_test.sh "$ROOT/dist"
  exit 0
  ;;
--lane-emu32)
  # The 32-bit program under emulation where the kernel runs no 32-bit code
  # (tests/e2e/emu32.sh; nothing to do elsewhere). Mostly emulated compute:
  # a lower weight leaves the waiting lanes their share.
  echo 5 >/proc/self/autogroup 2>/dev/null || true
  step "$logs/durations-emu32" "the 32-bit program under qemu: end-to-end checks, unit tests (beside)" tests/e2e/emu32.sh
  exit 0
  ;;
--lane-desktop)
  file=$logs/durations-desktop
  step "$file" "Windows unit tests under Wine (beside)" scripts/wine-tests.sh
  step "$file" "native X11 end-to-end tests (beside)" tests/e2e-linux/run.sh
  step "$file" "native Wayland end-to-end tests under sway (beside)" tests/e2e-linux/run_wayland.sh
  exit 0
  ;;
esac

if /usr/lib/wine/wine --version >/dev/null 2>&1; then
  machine="runs 32-bit code: Wine runs the shipped 32-bit build"
else
  machine="runs no 32-bit code: Wine runs the windows64 build, the 32-bit program runs under qemu-i386 (lane emu32)"
fi

ccache_counts() { # hits misses, from ccache's own statistics
  ccache --print-stats 2>/dev/null |
    awk -F'\t' '$1 ~ /^(direct|preprocessed)_cache_hit$/ {h += $2} $1 == "cache_miss" {m += $2} END {print h + 0, m + 0}'
}

rm -rf "$logs"
mkdir -p "$logs"
: >"$logs/durations"
lanes=()
start_lane() { # name: runs `$0 --lane-<name>` beside, its output in build/test-logs/<name>.log
  setsid "$0" --lane-"$1" >"$logs/$1.log" 2>&1 &
  lanes+=("$1:$!")
  echo "== lane $1 started beside (build/test-logs/$1.log)"
}
finish_lane() { # name: waits for it, shows its log, fails when it failed
  local entry pid status=0
  for entry in "${lanes[@]}"; do [[ ${entry%%:*} == "$1" ]] && pid=${entry#*:}; done
  echo "== waiting for lane $1"
  # Nothing runs in front any more: the lane gets its full share back. At
  # the lowest weight, other work on a busy machine would starve it.
  echo 0 >"/proc/$pid/autogroup" 2>/dev/null || true
  ps -o pid= -s "$pid" | xargs -r renice -n 0 -p >/dev/null 2>&1 || true
  wait "$pid" || status=$?
  lanes=("${lanes[@]/"$1:$pid"/}")
  echo "== lane $1"
  cat "$logs/$1.log"
  if ((status != 0)); then
    echo "== lane $1 failed (exit $status)"
    exit "$status"
  fi
}
report() {
  local status=$? entry
  for entry in "${lanes[@]}"; do
    [[ -n $entry ]] && kill -- -"${entry#*:}" 2>/dev/null || true
  done
  local hit=0 miss=0 rate="no compiling"
  if command -v ccache >/dev/null && [[ -n ${ccache_before:-} ]]; then
    read -r hit miss <<<"$(ccache_counts)"
    read -r h0 m0 <<<"$ccache_before"
    hit=$((hit - h0)) miss=$((miss - m0))
    ((hit + miss > 0)) && rate="$((100 * hit / (hit + miss))) % ($hit of $((hit + miss)) compiled objects)"
  fi
  echo "== durations"
  cat "$logs/durations" "$logs"/durations-* 2>/dev/null || true
  printf '%5d s  in all\n' "$SECONDS"
  echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg), $machine"
  echo "compiler cache: $rate"
  exit "$status"
}
trap report EXIT

step "$logs/durations" "dependencies" scripts/install-deps.sh
# Compiled objects are kept between runs and between clones: paths are taken
# relative to the checkout and the working folder is not part of the key, so
# a clone in another folder finds what an earlier one compiled.
export CCACHE_BASEDIR=$ROOT CCACHE_NOHASHDIR=1
# The test programs' precompiled framework header: what ccache needs to keep
# objects compiled with it.
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
ccache_before=$(ccache_counts)
# The widget follows http_proxy/no_proxy natively: the tests' loopback
# servers must not go through a proxy this machine's shell may name.
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY no_proxy NO_PROXY

build_native() {
  cmake --preset native >/dev/null
  cmake --build --preset native --target tw_programs
}
build_windows() {
  cmake --preset windows >/dev/null
  if /usr/lib/wine/wine --version >/dev/null 2>&1; then
    cmake --build --preset windows
  else
    # This kernel runs no 32-bit code: the shipped 32-bit program is built and
    # Wine runs the 64-bit build of the same sources, tests included.
    cmake --build --preset windows --target TolvaneWeather
    cmake --preset windows64 >/dev/null
    cmake --build --preset windows64
  fi
}

step "$logs/durations" "formatting" scripts/check-format.sh
step "$logs/durations" "native build" build_native
start_lane sanitizers
step "$logs/durations" "Windows builds" build_windows
step "$logs/durations" "no x87 arithmetic in the 32-bit program" scripts/check-x87.sh build/windows

# The native build holds the X11 program (preset native builds it too).
export TW_E2E_LINUX_BUILD=build/native TW_LINUX_PACKAGE_BUILD=build/native
step "$logs/durations" "gateway package" tests/packaging/gateway_deb_test.sh
step "$logs/durations" "release packages" scripts/package.sh
# After the packages: the X11 suite checks its own package, and no two lanes
# may run the native build's ninja at once.
start_lane desktop
start_lane reproducible
start_lane emu32
export TW_E2E_WORKERS=${TW_E2E_WORKERS:-2}
step "$logs/durations" "Windows end-to-end tests ($TW_E2E_WORKERS runners)" tests/e2e/run.sh
finish_lane desktop
finish_lane reproducible
finish_lane emu32
finish_lane sanitizers
