#!/usr/bin/env bash
# Builds the .deb of the native X11 widget into the given dist folder:
#
#   packaging/linux-deb/make.sh <absolute dist folder>
#
# The program from preset `linux` (built here when missing or stale; or from
# the build TW_LINUX_PACKAGE_BUILD names), its .desktop file, its icon
# (resources/logo.png, 128 px), its AppStream metainfo, which appstreamcli
# validates before anything is packed, and what Debian's policy asks of every
# package: the machine-readable copyright, the changelog and a manual page.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
HERE=$ROOT/packaging/linux-deb
dist=${1:-}
[[ $dist == /* ]] || { echo "usage: $0 <absolute dist folder>" >&2; exit 2; }
mkdir -p "$dist"

version=$(sed -n 's/^project(TolvaneWeather VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
# TW_LINUX_PACKAGE_BUILD names another configured build that has the program
# (the test command's native build does).
build=${TW_LINUX_PACKAGE_BUILD:-build/linux}
if [[ $build == build/linux ]]; then
  cmake --preset linux >/dev/null
fi
cmake --build "$build" --target tolvane-weather

stage=$(mktemp -d)
chmod 0755 "$stage"
trap 'rm -rf "$stage"' EXIT
install -D -m 0755 "$build/app/linux/tolvane-weather" "$stage/usr/bin/tolvane-weather"
strip --strip-unneeded "$stage/usr/bin/tolvane-weather"
install -D -m 0644 "$HERE/tolvane-weather.desktop" "$stage/usr/share/applications/tolvane-weather.desktop"
install -D -m 0644 resources/logo.png "$stage/usr/share/icons/hicolor/128x128/apps/tolvane-weather.png"
install -d "$stage/usr/share/metainfo"
sed "s/@VERSION@/$version/" "$HERE/example.tolvane.weather.metainfo.xml" \
  >"$stage/usr/share/metainfo/example.tolvane.weather.metainfo.xml"
appstreamcli validate --no-net --pedantic "$stage/usr/share/metainfo/example.tolvane.weather.metainfo.xml"
install -D -m 0644 "$HERE/copyright" "$stage/usr/share/doc/tolvane-weather/copyright"
# A native package (no Debian revision): its changelog is changelog.gz.
sed "s/@VERSION@/$version/" "$HERE/changelog" | gzip -9n >"$stage/usr/share/doc/tolvane-weather/changelog.gz"
install -d -m 0755 "$stage/usr/share/man/man1"
sed "s/@VERSION@/$version/" "$HERE/tolvane-weather.1" | gzip -9n >"$stage/usr/share/man/man1/tolvane-weather.1.gz"
chmod 0644 "$stage/usr/share/doc/tolvane-weather/changelog.gz" "$stage/usr/share/man/man1/tolvane-weather.1.gz"
# Reproducible: every file dated like the changelog's entry; dpkg-deb dates
# the archive's members and clamps the control files' times to
# SOURCE_DATE_EPOCH (the last commit's time unless given).
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$ROOT" log -1 --format=%ct)}
export SOURCE_DATE_EPOCH
date=$(sed -n 's/^ -- .*>  //p' "$HERE/changelog" | head -1)
find "$stage" -exec touch -h -d "$date" {} +

# The shared libraries the program links, as Debian names them; the fonts it
# draws with are found through fontconfig at run time.
mkdir -p "$stage/debian"
printf 'Source: tolvane-weather\n\nPackage: tolvane-weather\nArchitecture: any\n' >"$stage/debian/control"
depends=$(cd "$stage" && dpkg-shlibdeps -O usr/bin/tolvane-weather 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
rm -rf "$stage/debian"
[[ -n $depends ]] || { echo "dpkg-shlibdeps found no dependencies" >&2; exit 1; }

mkdir -p "$stage/DEBIAN"
(cd "$stage" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | LC_ALL=C sort -z |
  xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
cat >"$stage/DEBIAN/control" <<CONTROL
Package: tolvane-weather
Version: $version
Architecture: $arch
Maintainer: Tolvane Weather <weather@tolvane.example>
Installed-Size: $(du -sk --exclude=DEBIAN "$stage" | cut -f 1)
Depends: $depends, fonts-wqy-microhei, fonts-dejavu-core
Section: utils
Priority: optional
Homepage: https://tolvane.example/weather/
Description: desktop weather widget for mainland China
 A small widget on the X11 desktop (also under XWayland) showing today's
 weather and a three-day outlook, drawn by the program itself without a
 toolkit.
CONTROL
deb=$dist/tolvane-weather_${version}_${arch}.deb
chmod 0644 "$stage/DEBIAN/md5sums" "$stage/DEBIAN/control"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "$deb"
