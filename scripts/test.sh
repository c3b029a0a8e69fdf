#!/usr/bin/env bash
# Every test: installs what is missing, checks the formatting, builds the native
# and Windows presets (warnings are errors), runs the native tests, checks the
# gateway's Debian package, runs the same unit tests cross-compiled for Windows
# under Wine, makes the release packages (scripts/package.sh) and runs the
# end-to-end tests; then the
# native tests again built with the address and undefined-behaviour sanitizers,
# and every fuzz target for a short while from its committed seeds
# (TW_FUZZ_SECONDS each, default 20). Prints how long each piece took.
set -euo pipefail
cd "$(dirname "$0")/.."

durations=()
step() { # name command...
  local name=$1 started=$SECONDS
  shift
  echo "== $name"
  "$@"
  durations+=("$(printf '%5d s  %s' $((SECONDS - started)) "$name")")
}
report() { printf '%s\n' "== durations" "${durations[@]}" "$(printf '%5d s  in all' "$SECONDS")"; }
trap report EXIT

build_native() {
  cmake --preset native >/dev/null
  cmake --build --preset native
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
sanitize() {
  cmake --preset sanitize >/dev/null
  cmake --build --preset sanitize
  ctest --preset sanitize
}

# The native X11 program and its end-to-end tests on Xvfb with openbox.
linux_e2e() {
  cmake --preset linux >/dev/null
  cmake --build --preset linux --target tolvane-weather
  tests/e2e-linux/run.sh
}

step "dependencies" scripts/install-deps.sh
# Compiled objects are kept between runs and between clones (paths relative to
# the checkout), so an unchanged file is not compiled again. Only folders that
# are configured afresh take this up; an existing build keeps its settings.
export CCACHE_BASEDIR=$PWD CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
# The widget follows http_proxy/no_proxy natively: the tests' loopback
# servers must not go through a proxy this machine's shell may name.
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY no_proxy NO_PROXY
step "formatting" scripts/check-format.sh
step "native build" build_native
step "Windows builds" build_windows
step "no x87 arithmetic in the 32-bit program" scripts/check-x87.sh build/windows
step "native tests" ctest --preset native
step "gateway package" tests/packaging/gateway_deb_test.sh
step "Windows unit tests under Wine" scripts/wine-tests.sh
step "release packages" scripts/package.sh
step "end-to-end tests" tests/e2e/run.sh
step "native X11 end-to-end tests" linux_e2e
step "sanitizer build and tests" sanitize
step "fuzzing" scripts/fuzz.sh "${TW_FUZZ_SECONDS:-20}"
