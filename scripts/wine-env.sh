# Sourced: a private Wine prefix, made once, with Chinese as the ANSI code page.
# The shipped program is 32-bit. Where the kernel runs 32-bit code, Wine runs
# that build (build/windows); on machines whose kernel cannot (some virtual
# machines refuse i386 binaries, Wine's own loader included) the same sources
# cross-compiled for 64-bit Windows (build/windows64) are run instead.
if /usr/lib/wine/wine --version >/dev/null 2>&1; then
  export WINEARCH=win32 TW_WINE_BUILD=build/windows TW_WINE=/usr/lib/wine/wine
  export WINEPREFIX=${TW_WINEPREFIX:-$PWD/build/wineprefix32}
else
  export WINEARCH=win64 TW_WINE_BUILD=build/windows64 TW_WINE=/usr/lib/wine/wine64
  export WINEPREFIX=${TW_WINEPREFIX:-$PWD/build/wineprefix64}
fi
export WINEDEBUG=-all
export LANG=zh_CN.UTF-8
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  mkdir -p "$WINEPREFIX"
  DISPLAY= $TW_WINE wineboot -i >/dev/null 2>&1 || true
  /usr/lib/wine/wineserver64 -w 2>/dev/null || true
fi
