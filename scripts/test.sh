#!/usr/bin/env bash
# Every test: installs what is missing, builds the native and Windows presets,
# runs the native tests, then the same unit tests cross-compiled for Windows under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

cmake --preset native >/dev/null
cmake --build --preset native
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

ctest --preset native

scripts/wine-tests.sh
tests/e2e/run.sh
