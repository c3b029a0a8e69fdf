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
  orca                                          # the screen reader the X11 e2e tests listen to
  dbus-daemon dbus-bin                         # private buses of the AT-SPI2 tests; dbus-send
  appstream                                    # appstreamcli validates the .deb's metainfo
  xfwm4 wmctrl                                 # the X11 e2e's second window manager (own compositor), workspaces
  libwayland-dev wayland-protocols libxkbcommon-dev # the native program's Wayland host (wayland-scanner, protocols)
  sway swaybg grim weston                      # its e2e tests: wlroots compositor, backdrop, screenshots, a normal window
  prometheus                                   # promtool: checks the gateway's /metrics and alert rules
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

source "$(dirname "$0")/progress.sh"
echo "install-deps: ${#missing[@]} Debian packages are missing: ${missing[*]}"
if ((EUID != 0)); then
  if command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
    as_root=(sudo -n)
  else
    echo "install-deps: installing them needs root. Run  sudo $0  once, then this command again."
    exit 1
  fi
else
  as_root=()
fi

# Another apt or dpkg (an unattended upgrade, a second terminal) holds the
# package database: wait for it, at most ten minutes, and say so.
wait_for_apt() {
  local holder waited=0
  while holder=$(pgrep -x -d ' ' 'apt|apt-get|aptitude|dpkg|unattended-upgr' 2>/dev/null); do
    if ((waited >= 600)); then
      echo "install-deps: another package manager (process $holder) has held the package database for 10 minutes; try again when it is done."
      exit 1
    fi
    ((waited % 15 == 0)) && echo "   waiting for another package manager to finish (process $holder, $waited s)"
    sleep 5
    waited=$((waited + 5))
  done
}
apt_get() {
  wait_for_apt
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@"
}

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${as_root[@]}" dpkg --add-architecture i386
fi
progress "reading Debian's package lists (apt-get update)" apt_get update -qq
progress "installing ${#missing[@]} packages (a few minutes on a fresh machine: Wine and the compilers are large)" \
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
ensure_zh_locale
"$(dirname "$0")/../gateway/scripts/install-ip-database.sh"
