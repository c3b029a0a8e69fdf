#!/usr/bin/env bash
# Fails when a committed C++ file differs from what clang-format makes of it
# with the repository's .clang-format, and names each such file. Fix with
#   clang-format -i <file>...
set -euo pipefail
cd "$(dirname "$0")/.."

if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "check-format: not a git checkout, nothing to check"
  exit 0
fi
report=$(git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror 2>&1) && exit_code=0 || exit_code=$?
if [[ $exit_code -ne 0 ]]; then
  files=$(grep -oE '^[^:]+:[0-9]+:[0-9]+: error' <<<"$report" | cut -d: -f1 | sort -u || true)
  echo "not formatted with .clang-format:"
  echo "${files:-$report}" | sed 's/^/  /'
  echo "fix with: clang-format -i <file>..."
  exit 1
fi
echo "check-format: every C++ file is formatted"
