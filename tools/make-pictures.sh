#!/usr/bin/env bash
# Turns the vector sources of the weather pictures and the logo into the PNGs the
# program carries (128 x 128, 8-bit RGBA), and draws the contact sheet and the
# tool-strip glyph renders under docs/. Needs rsvg-convert (librsvg2-bin),
# ImageMagick and zopflipng (zopfli). Run from anywhere; writes only into resources/ and docs/.
#   tools/make-pictures.sh          regenerate the SVG sources too (python3)
#   tools/make-pictures.sh --png    only render the committed SVG sources
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
icons=$root/resources/icons
docs=$root/docs
mkdir -p "$docs"

if [[ ${1:-} != --png ]]; then
  python3 "$root/tools/make-pictures.py"
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

render() { # svg png
  rsvg-convert -w 128 -h 128 -f png -o "$tmp/raw.png" "$1"
  # PNG32 forces colour type 6 even where a picture has few colours; -strip
  # drops dates and profiles so the files stay small and reproducible.
  convert "$tmp/raw.png" -strip -define png:compression-level=9 \
    -define png:exclude-chunks=date,time PNG32:"$tmp/plain.png"
  squeeze "$tmp/plain.png" "$2"
}

# Lossless recompression (zopflipng, Debian package zopfli): trying row
# filters with Zopfli's deflate saves about a sixth. The result is kept only
# when it is still 8-bit RGBA with exactly the same pixels.
squeeze() { # in.png out.png
  rm -f "$tmp/squeezed.png"
  if command -v zopflipng >/dev/null &&
    zopflipng -y -m --filters=0me "$1" "$tmp/squeezed.png" >/dev/null &&
    [[ $(identify -format '%[png:IHDR.color-type-orig] %[png:IHDR.bit-depth-orig]' "$tmp/squeezed.png") == "6 8" ]] &&
    cmp -s <(convert "$1" rgba:-) <(convert "$tmp/squeezed.png" rgba:-); then
    cp "$tmp/squeezed.png" "$2"
  else
    echo "make-pictures: $2 left as ImageMagick wrote it (no zopflipng, or it changed the pixels)" >&2
    cp "$1" "$2"
  fi
}

for n in $(seq 1 31); do
  render "$icons/src/$n.svg" "$icons/$n.png"
done
render "$root/resources/logo.svg" "$root/resources/logo.png"

# Contact sheet: every picture at full size on a transparent-check ground, and
# at 50 px on the widget's panel and on its grey band.
panel='#1A1A1A'
band='#A9A9A9'
args=()
for n in $(seq 1 31); do
  convert -size 128x128 pattern:checkerboard -fill '#FFFFFF80' -colorize 60 \
    "$icons/$n.png" -composite "$tmp/full-$n.png"
  convert -size 62x62 "xc:$panel" \( "$icons/$n.png" -resize 50x50 \) -gravity center -composite \
    \( -size 62x62 "xc:$band" \( "$icons/$n.png" -resize 50x50 \) -gravity center -composite \) \
    +append "$tmp/small-$n.png"
  convert "$tmp/full-$n.png" \( "$tmp/small-$n.png" -gravity center -background "$panel" -extent 128x62 \) \
    -append "$tmp/cell-$n.png"
  args+=(-label "$n" "$tmp/cell-$n.png")
done
montage "${args[@]}" -tile 8x -geometry +4+4 -background '#2A2A2A' -fill '#E0E0E0' \
  -font DejaVu-Sans -pointsize 12 -depth 8 -strip "$docs/pictures-contact-sheet.png"

convert -size 140x140 "xc:$panel" \( "$root/resources/logo.png" \) -gravity center -composite \
  \( -size 140x140 xc:'#E0E0E0' \( "$root/resources/logo.png" -resize 100x100 \) -gravity center -composite \) \
  +append -strip "$docs/logo-preview.png"

# Tool-strip glyphs: the path data lives in widget/StripGlyphs.h; each is drawn
# white on the strip's colour at 96 px and at 17 px.
python3 - "$root/widget/StripGlyphs.h" "$tmp" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
for name in ("close", "refresh", "config", "about"):
    block = re.search(r"namespace %s_glyph \{(.*?)\}" % name, text, re.S).group(1)
    w = re.search(r"kWidth = ([0-9.]+)", block).group(1)
    h = re.search(r"kHeight = ([0-9.]+)", block).group(1)
    d = "".join(re.findall(r'"([^"]*)"', re.search(r"kPath =(.*?);", block, re.S).group(1)))
    with open(f"{sys.argv[2]}/glyph-{name}.svg", "w") as out:
        out.write(f'<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 {w} {h}" width="{w}" height="{h}">'
                  f'<path d="{d}" fill="#FFFFFF" fill-rule="evenodd"/></svg>')
PY
gl=()
for g in close refresh config about; do
  for px in 96 17; do
    rsvg-convert -a -w $px -h $px -f png -o "$tmp/g-$g-$px-raw.png" "$tmp/glyph-$g.svg"
    convert -size $((px + 8))x$((px + 8)) 'xc:#0E1621' "$tmp/g-$g-$px-raw.png" -gravity center \
      -composite "$tmp/g-$g-$px.png"
  done
  convert "$tmp/g-$g-96.png" \( "$tmp/g-$g-17.png" -background '#0E1621' -gravity center -extent 30x104 \) \
    +append "$tmp/gl-$g.png"
  gl+=("$tmp/gl-$g.png")
done
convert "${gl[@]}" -background '#2A2A2A' -splice 6x0 +append -strip "$docs/strip-glyphs.png"

# Every carried picture must be 128 x 128, 8-bit RGBA, with transparent corners.
bad=0
for png in "$icons"/{1..31}.png "$root/resources/logo.png"; do
  info=$(identify -format '%w %h %[channels] %[png:IHDR.color-type-orig] %[png:IHDR.bit-depth-orig]' "$png")
  corners=$(convert "$png" -format '%[fx:p{0,0}.a+p{127,0}.a+p{0,127}.a+p{127,127}.a]' info:)
  if [[ $info != "128 128 srgba 6 8" || $corners != 0 ]]; then
    echo "bad picture: $png ($info, corner alpha $corners)" >&2
    bad=1
  fi
done
exit $bad
