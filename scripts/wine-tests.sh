#!/usr/bin/env bash
# Runs every Windows test program under Wine in a private prefix; no display needed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-env.sh

for exe in $TW_WINE_BUILD/tests/tw_*_tests.exe; do
  [[ -f $exe ]] || continue
  echo "== $exe under Wine"
  $TW_WINE "$exe" --gtest_brief=1
done
