#!/usr/bin/env bash
# The release files are reproducible: the same commit, built again in a
# clone in another folder at another time, gives every file of dist/ byte
# for byte (the two Debian packages, the MSI, the portable zip).
#
#   tests/packaging/reproducible_test.sh [dist folder]
#
# The first build is dist/ as scripts/package.sh left it (the test command
# makes it just before); without one it is made here. The second build
# takes its compiled objects from the compiler cache where it can: what
# must match is what the packages hold, not how long it took. Uncommitted
# changes to tracked files travel to the clone as a commit of their own
# (git stash create), so the check also holds while working.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
dist=${1:-$ROOT/dist}

SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export SOURCE_DATE_EPOCH
if [[ ! -f $dist/SHA256SUMS ]]; then
  echo "== first build: scripts/package.sh"
  scripts/package.sh >/dev/null
  dist=$ROOT/dist
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
commit=$(git stash create)
commit=${commit:-$(git rev-parse HEAD)}
# Another folder, deeper and longer named than the first.
clone=$work/another/place/for/the/same/commit
git clone --quiet --shared --no-checkout "$ROOT" "$clone"
git -C "$clone" checkout --quiet --detach "$commit"
# The IP database the first build's tests use is not part of any package;
# the clone takes the same copy instead of fetching it again.
if [[ -d $ROOT/build/deps ]]; then
  mkdir -p "$clone/build"
  cp -a "$ROOT/build/deps" "$clone/build/deps"
fi

echo "== second build in $clone"
started=$SECONDS
(
  cd "$clone"
  export TW_LINUX_PACKAGE_BUILD=build/native TW_PACKAGE_BUILD=$clone/build/native
  export CCACHE_BASEDIR=$clone CCACHE_NOHASHDIR=1
  scripts/package.sh >"$work/second.log" 2>&1
) || {
  tail -40 "$work/second.log"
  echo "FAIL: the second build did not finish"
  exit 1
}
echo "second build: $((SECONDS - started)) s"

failures=0
while read -r name; do
  first=$dist/$name second=$clone/dist/$name
  if [[ ! -f $second ]]; then
    echo "FAIL: $name is missing from the second build"
    failures=$((failures + 1))
  elif cmp -s "$first" "$second"; then
    echo "same: $(sha256sum "$first" | cut -c1-64)  $name"
  else
    failures=$((failures + 1))
    echo "FAIL: $name differs between the two builds:"
    echo "  first  $(sha256sum "$first" | cut -c1-64)"
    echo "  second $(sha256sum "$second" | cut -c1-64)"
    if command -v diffoscope >/dev/null; then
      diffoscope --text - "$first" "$second" 2>/dev/null | head -60 || true
    else
      cmp -l "$first" "$second" | head -5 || true
    fi
  fi
done < <(cd "$dist" && find . -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort)

if ((failures > 0)); then
  echo "$failures release files are not reproducible"
  exit 1
fi
echo "every release file is the same in both builds"
