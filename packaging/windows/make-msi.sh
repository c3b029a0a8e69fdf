#!/usr/bin/env bash
# Builds the Windows Installer package of one Windows build:
#
#   packaging/windows/make-msi.sh <build folder> <output.msi> [version]
#
# The architecture (x86 or x64) is the build's own; the version is the one the
# build gave the program (app/TolvaneWeatherVersion.h, from the top-level
# CMakeLists.txt) unless a test asks for another, say an older one to upgrade
# from. Needs wixl (msitools) and the build's TolvaneWeather and
# tw_setup_action targets.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
output=$2

version=${3:-$(sed -n 's/^#define TW_VERSION_TEXT "\(.*\)"$/\1/p' "$build/app/TolvaneWeatherVersion.h")}
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "make-msi: no x.y.z version for $build" >&2; exit 1; }
[[ -f $build/app/TolvaneWeather.exe ]] || { echo "make-msi: $build/app/TolvaneWeather.exe is not built" >&2; exit 1; }
# The architecture is the program's own: the machine field of its PE header.
pe=$(od -An -t u4 -j 60 -N 4 "$build/app/TolvaneWeather.exe" | tr -d ' ')
case $(od -An -t x2 -j $((pe + 4)) -N 2 "$build/app/TolvaneWeather.exe" | tr -d ' ') in
  8664) arch=x64 ;;
  014c) arch=x86 ;;
  *) echo "make-msi: TolvaneWeather.exe is neither x86 nor x64" >&2; exit 1 ;;
esac
about=$(sed -n 's/^TW_ABOUT_PAGE_URL:STRING=//p' "$build/CMakeCache.txt")

for f in app/TolvaneWeather.exe app/TolvaneWeather.ico packaging/windows/tw_setup_action.dll; do
  [[ -f $build/$f ]] || { echo "make-msi: $build/$f is not built" >&2; exit 1; }
done
mkdir -p "$(dirname "$output")"
output=$(cd "$(dirname "$output")" && pwd)/$(basename "$output")
# wixl finds source files only by names relative to its working folder.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp "$build/app/TolvaneWeather.exe" "$build/app/TolvaneWeather.ico" \
  "$build/packaging/windows/tw_setup_action.dll" "$stage/"
cd "$stage"

# Reproducible: the same files give the same package. The cabinet keeps the
# files' times (the commit's); the product and package codes, which must
# differ between different packages, are derived from everything the package
# is made of; the summary's two times are set to the commit's.
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$here" log -1 --format=%ct 2>/dev/null || echo 0)}
touch -d "@$epoch" ./*
about=${about:-https://tolvane.example/weather/}
digest=$({
  printf '%s\n' "$version" "$arch" "$about"
  cat TolvaneWeather.exe tw_setup_action.dll TolvaneWeather.ico "$here/TolvaneWeather.wxs"
} | sha256sum | cut -c1-64)
# guid LABEL: a name-based GUID (the version nibble 5, RFC 4122's variant) from the digest.
guid() {
  local h
  h=$(printf '%s %s' "$1" "$digest" | sha256sum | cut -c1-32 | tr a-f A-F)
  printf '%s-%s-5%s-%X%s-%s' "${h:0:8}" "${h:8:4}" "${h:13:3}" $((0x${h:16:1} & 3 | 8)) "${h:17:3}" "${h:20:12}"
}
wixl -a "$arch" -o "$output" \
  -D ProductCode="$(guid product)" \
  -D Version="$version" -D Arch="$arch" \
  -D ProgramExe=TolvaneWeather.exe -D SetupAction=tw_setup_action.dll -D Icon=TolvaneWeather.ico \
  -D SizeKB=$((($(stat -c %s TolvaneWeather.exe) + 1023) / 1024)) \
  -D AboutUrl="$about" \
  "$here/TolvaneWeather.wxs"
# wixl writes a random package code and the time of the build into the
# summary information (a GUID string, then two FILETIMEs: created, saved);
# the same bytes with the derived code and the commit's time, in place.
filetime=$(((epoch + 11644473600) * 10000000))
PACKAGE_CODE="{$(guid package)}" FILETIME=$filetime perl -0777 -pi -e '
  my $ft = pack("Q<", $ENV{FILETIME});
  my $n = s/\x1e\0\0\0\x27\0\0\0\{[0-9A-F-]{36}\}\0\0\x40\0\0\0.{8}\x40\0\0\0.{8}/"\x1e\0\0\0\x27\0\0\0$ENV{PACKAGE_CODE}\0\0\x40\0\0\0$ft\x40\0\0\0$ft"/gse;
  die "make-msi: the package code is not where wixl puts it ($n places)\n" unless $n == 1;
' "$output"
