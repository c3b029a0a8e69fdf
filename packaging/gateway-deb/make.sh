#!/usr/bin/env bash
# packaging/gateway-deb/make.sh DIST: builds the Debian package of the
# forecast gateway, tw-gateway_<version>_<arch>.deb, into the folder DIST
# (an absolute path; made when missing) and prints the package's path.
#
# The package is the `cmake --install` of the native build with the prefix
# /usr, rearranged the way Debian wants it: the stripped program, the unit,
# the sample configuration as a conffile under /etc/tw-gateway/, the nginx
# examples, the IP database step (/usr/sbin/tw-gateway-ip-database), and
# maintainer scripts that make the system user. TW_PACKAGE_BUILD picks another
# configured build folder (default build/native).
set -euo pipefail
if [[ $# -ne 1 || $1 != /* ]]; then
  echo "usage: $0 <absolute dist folder>" >&2
  exit 2
fi
dist=$1
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/../.."
ROOT=$PWD
# Standard output carries the package's path alone; what the script is doing
# goes to standard error, so minutes of building are not spent in silence.
say() { echo "make.sh: $*" >&2; }
build=${TW_PACKAGE_BUILD:-$ROOT/build/native}
if [[ ! -f $build/CMakeCache.txt ]]; then
  say "configuring $build (cmake --preset native)"
  cmake --preset native >/dev/null
fi
say "building tw_gateway in $build (a few minutes on a fresh tree, seconds when it is built)"
started=$SECONDS
cmake --build "$build" --target tw_gateway >/dev/null
say "built in $((SECONDS - started)) s"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
[[ -n $version ]] || { echo "$0: no project version in $build/CMakeCache.txt" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
say "staging tw-gateway $version ($arch): cmake --install --prefix /usr, Debian's places"
DESTDIR=$root cmake --install "$build" --prefix /usr --component tw-gateway >/dev/null

# Debian's places: the configuration is a conffile, the documentation under /usr/share/doc.
install -d -m 0755 "$root/etc/tw-gateway" "$root/usr/share/doc/tw-gateway"
mv "$root/usr/share/tw-gateway/gateway.conf" "$root/etc/tw-gateway/gateway.conf"
mv "$root/usr/share/tw-gateway/README.md" "$root/usr/share/doc/tw-gateway/README.md"
install -m 0644 "$here/copyright" "$root/usr/share/doc/tw-gateway/copyright"
gzip -9n "$root"/usr/share/man/man8/*.8
sed "s/@VERSION@/$version/" "$here/changelog" | gzip -9n >"$root/usr/share/doc/tw-gateway/changelog.gz"
# Reproducible: every file dated like the changelog's entry; dpkg-deb dates
# the archive's members and clamps the control files' times to
# SOURCE_DATE_EPOCH (the last commit's time unless given).
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$ROOT" log -1 --format=%ct)}
export SOURCE_DATE_EPOCH
date=$(sed -n 's/^ -- .*>  //p' "$here/changelog" | head -1)
find "$root" -exec touch -h -d "$date" {} +

# The shared libraries' packages, as Debian's own tool finds them.
say "finding the libraries' packages (dpkg-shlibdeps)"
mkdir -p "$work/src/debian"
printf 'Source: tw-gateway\n\nPackage: tw-gateway\nArchitecture: any\n' >"$work/src/debian/control"
depends=$(cd "$work/src" && dpkg-shlibdeps -O -e"$root/usr/bin/tw_gateway" 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p')
[[ -n $depends ]] || { echo "$0: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

install -d -m 0755 "$root/DEBIAN"
sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@DEPENDS@/$depends/" \
  -e "s/@SIZE@/$(du -sk --exclude=DEBIAN "$root" | cut -f 1)/" "$here/control" >"$root/DEBIAN/control"
echo /etc/tw-gateway/gateway.conf >"$root/DEBIAN/conffiles"
for script in postinst prerm postrm; do
  install -m 0755 "$here/$script" "$root/DEBIAN/$script"
done
(cd "$root" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | LC_ALL=C sort -z |
  xargs -0 md5sum) >"$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/md5sums" "$root/DEBIAN/conffiles" "$root/DEBIAN/control"

mkdir -p "$dist"
deb=$dist/tw-gateway_${version}_${arch}.deb
say "packing $deb (dpkg-deb, xz)"
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
