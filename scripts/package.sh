#!/usr/bin/env bash
# Makes every release file into dist/: runs each packaging/*/make.sh with the
# absolute dist folder (the Windows installer and portable zip, and whatever
# other packages have a folder there), then writes dist/SHA256SUMS over all
# files in dist/. Installs what it needs through scripts/install-deps.sh.
#
#   scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
dist=$root/dist

scripts/install-deps.sh
export CCACHE_BASEDIR=$root CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
# Every time a package records is the last commit's: the same commit gives
# the same files, byte for byte (tests/packaging/reproducible_test.sh).
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export SOURCE_DATE_EPOCH

# A fresh folder: a file from an earlier run (an older version's package)
# must not be shipped or summed.
rm -rf "$dist"
mkdir -p "$dist"
for make in packaging/*/make.sh; do
  [[ -f $make ]] || continue
  echo "== $make"
  bash "$make" "$dist"
done

(cd "$dist" && find . -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort |
  xargs -r -d '\n' sha256sum >SHA256SUMS)
echo "== dist/"
(cd "$dist" && ls -l && cat SHA256SUMS)
