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
if grep -q '^CMAKE_CXX_COMPILER:.*x86_64-w64-mingw32' "$build/CMakeCache.txt"; then
  arch=x64
else
  arch=x86
fi
about=$(sed -n 's/^TW_ABOUT_PAGE_URL:STRING=//p' "$build/CMakeCache.txt")

for f in app/TolvaneWeather.exe app/TolvaneWeather.ico packaging/windows/tw_setup_action.dll; do
  [[ -f $build/$f ]] || { echo "make-msi: $build/$f is not built" >&2; exit 1; }
done
mkdir -p "$(dirname "$output")"
wixl -a "$arch" -o "$output" \
  -D Version="$version" -D Arch="$arch" \
  -D ProgramExe="$build/app/TolvaneWeather.exe" \
  -D SetupAction="$build/packaging/windows/tw_setup_action.dll" \
  -D Icon="$build/app/TolvaneWeather.ico" \
  -D AboutUrl="${about:-https://tolvane.example/weather/}" \
  "$here/TolvaneWeather.wxs"
