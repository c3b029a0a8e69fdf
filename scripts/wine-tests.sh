#!/usr/bin/env bash
# Runs the Windows unit tests under Wine in a private prefix; no display needed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-env.sh

for name in tw_unit_tests tw_app_tests; do
  exe=$TW_WINE_BUILD/tests/$name.exe
  [[ -f $exe ]] || continue
  echo "== $exe under Wine"
  $TW_WINE "$exe" --gtest_brief=1
done
