#!/usr/bin/env bash
# Installs what building and testing need, from Debian only. Idempotent and quiet:
# nothing is fetched when every package is already there.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config            # native build
  clang libclang-rt-14-dev                     # sanitizers and libFuzzer
  clang-format git                             # the formatting check
  ccache                                       # compiled objects kept between runs
  mingw-w64 g++-mingw-w64-i686-posix           # the 32-bit Windows cross build
  wine wine32:i386 libwine:i386 wine64 libwine  # runs the Windows build
  g++-mingw-w64-x86-64-posix                   # 64-bit build for Wine where i386 cannot run
  qemu-user-static python3                     # the 32-bit program emulated where i386 cannot run (tests/e2e/emu32.sh)
  xvfb xdotool x11-utils imagemagick           # end-to-end runs on a private X server
  libgtest-dev libbenchmark-dev                # tests and benchmarks
  libfreetype-dev libfontconfig-dev libpng-dev # glyphs, font lookup, PNG decoding (Linux)
  libstb-dev                                   # stb_image: PNG decoding of the Windows build, no system imaging stack
  nlohmann-json3-dev                           # JSON reader of the forecast
  libcairo2-dev                                # reference renderer, benchmarks only
  librsvg2-bin                                 # turns the picture sources into PNG
  fonts-wqy-microhei fonts-dejavu-core         # the pinned faces (Chinese and Latin)
  nginx-light                                  # a web server we did not write, for e2e
  tinyproxy-bin                                # an HTTP proxy we did not write, for the proxy e2e tests
  iproute2                                     # a private loopback for the e2e servers
  locales                                      # the zh_CN.UTF-8 locale that gives Wine code page 936
  libcurl4-openssl-dev                         # the forecast gateway's HTTPS client
  curl                                         # scripts/run.sh: the provider probe, the gateway's health
  lintian                                      # checks the gateway's Debian package
  wixl zip                                     # the Windows installer (MSI) and the portable zip
  libxcb1-dev libxcb-shape0-dev libxcb-xfixes0-dev libxcb-randr0-dev libxcb-xkb-dev
  libxkbcommon-x11-dev libdbus-1-dev           # the native X11 program (preset linux)
  openbox xcompmgr x11-xserver-utils           # its e2e tests: window manager, compositor, xrdb
  at-spi2-core python3-pyatspi gir1.2-atspi-2.0 # accessibility (AT-SPI2) e2e: bus, registry, client
  dbus-daemon dbus-bin                         # private buses of the AT-SPI2 tests; dbus-send
  appstream                                    # appstreamcli validates the .deb's metainfo
  xfwm4 wmctrl                                 # the X11 e2e's second window manager (own compositor), workspaces
)

# Wine takes its ANSI code page (936, GBK) from LANG=zh_CN.UTF-8, which needs that locale.
ensure_zh_locale() {
  if ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf8'; then
    localedef -i zh_CN -f UTF-8 zh_CN.UTF-8 >/dev/null 2>&1 || true
  fi
}

missing=()
for p in "${packages[@]}"; do
  name=${p%%:*}
  arch=${p#*:}
  [[ $arch == "$p" ]] && arch=""
  if ! dpkg-query -W -f='${Status}' "${name}${arch:+:$arch}" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$p")
  fi
done
if [[ ${#missing[@]} -eq 0 ]]; then
  ensure_zh_locale
  "$(dirname "$0")/../gateway/scripts/install-ip-database.sh"
  exit 0
fi

echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
apt-get update -qq >/dev/null
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
ensure_zh_locale
"$(dirname "$0")/../gateway/scripts/install-ip-database.sh"
