#!/usr/bin/env bash
# Runs every Windows test program under Wine in a private prefix; no display needed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-env.sh
echo "Windows tests: $TW_WINE_BUILD ($([[ $TW_WINE_BUILD == build/windows ]] && echo "the shipped 32-bit build" || echo "64-bit: this kernel runs no 32-bit code"))"

for exe in $TW_WINE_BUILD/tests/tw_*_tests.exe; do
  [[ -f $exe ]] || continue
  echo "== $exe under Wine"
  $TW_WINE "$exe" --gtest_brief=1
done
