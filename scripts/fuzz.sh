#!/usr/bin/env bash
# Runs every libFuzzer target of the `fuzz` preset for a while, each from its
# committed seed corpus tests/fuzz/corpus/<target>/ (read only: what the run
# finds new goes to a scratch copy). A crash, a failed check, a leak or an
# input slower than the time-out is a finding: the input is kept under
# build/fuzz/findings/ and the script fails.
#
#   scripts/fuzz.sh [seconds per target]     (default 20; builds the preset first)
#   scripts/fuzz.sh --build                  (only builds the targets)
#
# Two targets run at a time, one per core.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
seconds=${1:-20}

# Only the fuzz targets (and the layers they link), not the tests and tools.
targets=()
for source in tests/fuzz/*_fuzz.cpp tests/fuzz/gateway/*_fuzz.cpp; do
  targets+=("$(basename "$source" .cpp)")
done
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${targets[@]}"
[[ $seconds != --build ]] || exit 0
build=$ROOT/build/fuzz
findings=$build/findings
work=$build/fuzz-work
rm -rf "$findings" "$work"
mkdir -p "$findings" "$work"


run_one() { # target
  local target=$1 seeds=$ROOT/tests/fuzz/corpus/$1 log=$work/$1.log
  mkdir -p "$work/$target"
  local corpora=("$work/$target")
  if [[ -d $seeds ]]; then corpora+=("$seeds"); else echo "fuzz: $target has no seed corpus" >&2; fi
  if "$build/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$findings/$target-" "${corpora[@]}" >"$log" 2>&1; then
    printf '%-24s ok    %s\n' "$target" "$(grep -m1 -oE 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$') runs"
  else
    printf '%-24s FOUND something, see %s\n' "$target" "${log#"$ROOT"/}"
    tail -40 "$log" | sed 's/^/    /'
    return 1
  fi
}
export -f run_one
export ROOT build findings work seconds

echo "== fuzzing ${#targets[@]} targets, ${seconds} s each"
if printf '%s\n' "${targets[@]}" | xargs -P 2 -I{} bash -c 'run_one {}'; then
  echo "fuzz: no findings"
else
  echo "fuzz: findings in ${findings#"$ROOT"/}"
  exit 1
fi
