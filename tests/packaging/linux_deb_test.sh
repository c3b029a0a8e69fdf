#!/usr/bin/env bash
# The native widget's .deb meets Debian's policy as lintian checks it: no
# error and no warning (an override would need its reason beside it), with
# the copyright, the changelog and the manual page in their places.
#
#   tests/packaging/linux_deb_test.sh
#
# Run by tests/e2e-linux/run.sh before its tests (the build of preset
# `linux` is there already).
set -euo pipefail
cd "$(dirname "$0")/../.."
fail() {
  echo "linux-deb: $*" >&2
  exit 1
}
command -v lintian >/dev/null || fail "lintian is missing (scripts/install-deps.sh installs it)"
dist=$(mktemp -d)
trap 'rm -rf "$dist"' EXIT
deb=$(packaging/linux-deb/make.sh "$dist" | tail -1)
[[ -f $deb ]] || fail "no package made"
contents=$(dpkg-deb -c "$deb")
for path in usr/bin/tolvane-weather usr/share/doc/tolvane-weather/copyright \
  usr/share/doc/tolvane-weather/changelog.gz usr/share/man/man1/tolvane-weather.1.gz; do
  grep -q " \./$path\$" <<<"$contents" || fail "$path is not in the package"
done
report=$(lintian --allow-root "$deb" 2>&1 || true)
if grep -qE '^[EW]: ' <<<"$report"; then
  echo "$report" >&2
  fail "lintian reports errors or warnings"
fi
echo "linux-deb: $(basename "$deb") is lintian clean${report:+ (notes: $(grep -c '' <<<"$report"))}"
