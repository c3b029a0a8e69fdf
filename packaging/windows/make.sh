#!/usr/bin/env bash
# The Windows release files, into the dist folder given (an absolute path):
# the installer TolvaneWeather-<version>.msi and the portable copy
# TolvaneWeather-<version>-portable.zip, both of the shipped 32-bit build
# (preset windows). Run by scripts/package.sh.
set -euo pipefail
dist=$1
cd "$(dirname "$0")/../.."
root=$PWD
build=$root/build/windows

# The shipped program stays small: a program over 1 MiB is refused, so a
# change that makes it larger is noticed where it is made (what went in:
# build/windows/app/TolvaneWeather.map; docs/measurements.md).
readonly max_program_bytes=1048576

cmake --preset windows >/dev/null
cmake --build --preset windows --target TolvaneWeather tw_setup_action

version=$(sed -n 's/^#define TW_VERSION_TEXT "\(.*\)"$/\1/p' "$build/app/TolvaneWeatherVersion.h")
size=$(stat -c %s "$build/app/TolvaneWeather.exe")
if ((size > max_program_bytes)); then
  echo "packaging/windows: TolvaneWeather.exe is $size bytes, over the limit of $max_program_bytes" >&2
  exit 1
fi
echo "packaging/windows: TolvaneWeather.exe $version, $size bytes"

packaging/windows/make-msi.sh "$build" "$dist/TolvaneWeather-$version.msi"

# The portable copy: the program and a short text, with the files' times set
# to the last commit's, so the same sources give the same archive.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/TolvaneWeather"
cp "$build/app/TolvaneWeather.exe" "$stage/TolvaneWeather/"
# Notepad reads UTF-8 with its byte order mark; lines end in CR LF.
{
  printf '\xef\xbb\xbf'
  sed "s/@VERSION@/$version/; s/\$/\r/" packaging/windows/portable.txt
} >"$stage/TolvaneWeather/README.txt"
stamp=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}
touch -d "@$stamp" "$stage/TolvaneWeather" "$stage/TolvaneWeather"/*
rm -f "$dist/TolvaneWeather-$version-portable.zip"
# zip keeps local times (TZ=UTC, so a machine's zone changes nothing) and
# the files in the order given.
(cd "$stage" && TZ=UTC zip -q -X -D "$dist/TolvaneWeather-$version-portable.zip" \
  TolvaneWeather/TolvaneWeather.exe TolvaneWeather/README.txt)
