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
wixl -a "$arch" -o "$output" \
  -D Version="$version" -D Arch="$arch" \
  -D ProgramExe=TolvaneWeather.exe -D SetupAction=tw_setup_action.dll -D Icon=TolvaneWeather.ico \
  -D SizeKB=$((($(stat -c %s TolvaneWeather.exe) + 1023) / 1024)) \
  -D AboutUrl="${about:-https://tolvane.example/weather/}" \
  "$here/TolvaneWeather.wxs"
