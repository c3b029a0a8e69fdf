# End-to-end tests of the program on a screen of another scale: Wine's
# LogPixels (HKCU\Control Panel\Desktop, which Wine 8 reads as the system's
# dpi) set to 144 in a prefix of the test's own, so no other test runs at
# that scale, whatever becomes of this one.

TW_ROOT=$(cd "$E2E_DIR/../.." && pwd)

# Switches this test to a copy of the run's fresh prefix with the screen at
# $1 dpi. The copy links the prefix's files instead of copying them; the
# files Wine rewrites (registry, ini files) are real copies.
use_prefix_at_dpi() {
  local dpi=$1 shared=$WINEPREFIX
  E2E_DPI_PREFIX=$E2E_OUT/wineprefix-$dpi
  rm -rf "$E2E_DPI_PREFIX"
  cp -al "$shared" "$E2E_DPI_PREFIX" || fail "cannot copy the prefix"
  local f
  while IFS= read -r -d '' f; do
    cp --remove-destination "$shared/${f#"$E2E_DPI_PREFIX"/}" "$f"
  done < <(find "$E2E_DPI_PREFIX" -maxdepth 3 -type f \( -name '*.reg' -o -name '*.ini' \) -print0)
  export WINEPREFIX=$E2E_DPI_PREFIX
  # However the test ends, its Wine processes end with it and take no window
  # onto the next test's screen.
  trap 'WINEPREFIX=$E2E_DPI_PREFIX "$TW_WINESERVER" -k 2>/dev/null; rm -rf "$E2E_DPI_PREFIX"' EXIT
  trap 'exit 1' TERM INT
  "$TW_WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f \
    >>"$E2E_OUT/wine.log" 2>&1 || fail "cannot set LogPixels"
  "$TW_WINESERVER" -w
}

test_widget_at_144_dpi_opens_where_stored_at_one_and_a_half_its_size() {
  local snap=${TW_E2E_SNAPSHOT:-$TW_ROOT/build/native/tools/snapshot/snapshot}
  [[ -x $snap ]] || fail "the native snapshot tool $snap is not built"
  use_prefix_at_dpi 144
  # A stored position: screen pixels, taken as they are at any scale.
  local config
  config=$(data_file weatherConfig.ini)
  mkdir -p "$(dirname "$config")"
  {
    printf '[CONFIG]\r\nformLeft=120\r\nformTop=90\r\n'
    tail -c +11 "$TW_ROOT/resources/templates/weatherConfig.ini"
  } >"$config"
  xdotool mousemove 0 0
  start_app >/dev/null
  local widget
  widget=$(wait_for_window FormMain) || fail "no FormMain window"
  xdotool mousemove 2 2 sleep 0.1 mousemove 0 0
  local x y w h
  read -r x y w h <<<"$(window_geometry "$widget")"
  echo "widget at $x,$y, $w x $h"
  [[ "$x $y" == "120 90" ]] || fail "the widget opened at $x,$y instead of the stored 120,90"
  [[ ($w == 437 || $w == 436) && $h == 468 ]] || fail "the widget is $w x $h, not 437 x 468"

  # Drawn at 1.5, not stretched: the screen holds what the native engine
  # draws at that scale. The first refresh ends either way meanwhile.
  sleep 4
  local shot folder
  shot=$(screenshot scale144_screen)
  folder=$(dirname "$config")
  "$snap" --data "$folder" --scale 1.5 --out "$E2E_OUT/scale144_native_raw.png" \
    >>"$E2E_OUT/snapshot.log" 2>&1 || fail "the snapshot tool failed: $(tail -2 "$E2E_OUT/snapshot.log")"
  # The texts are masked, as at 1 (GDI's faces here, FreeType's there, and
  # maybe the refresh's failure text): the panel, its frame and band, the
  # pictures and the margins are compared.
  local mask=(-fill black -draw "rectangle 180,60 412,204" -draw "rectangle 90,264 387,296"
    -draw "rectangle 90,354 387,438")
  convert "$shot" -crop "${w}x${h}+$x+$y" +repage "${mask[@]}" "$E2E_OUT/scale144_screen_widget.png"
  convert "$E2E_OUT/scale144_native_raw.png" -background black -flatten "${mask[@]}" \
    "$E2E_OUT/scale144_native.png"
  local differing
  differing=$(compare -metric AE -fuzz 25% "$E2E_OUT/scale144_screen_widget.png" \
    "$E2E_OUT/scale144_native.png" "$E2E_OUT/scale144_difference.png" 2>&1 >/dev/null)
  echo "pixels differing by more than 25%: $differing of $((w * h))"
  [[ $differing =~ ^[0-9]+$ ]] || fail "compare: $differing"
  ((differing < w * h / 100)) || fail "$differing pixels differ (see scale144_difference.png)"

  # The pointer in device pixels: over the panel the strip shows where it is
  # drawn at 1.5 (at 275, 100 in the window's units).
  xdotool mousemove $((x + 225)) $((y + 330))
  sleep 1.2
  local rgb
  rgb=$(pixel "$(screenshot scale144_hover)" $((x + 413)) $((y + 150)))
  echo "strip pixel: $rgb"
  ((${rgb##*,} >= 15)) || fail "no strip under the pointer at 144 dpi ($rgb)"
}
