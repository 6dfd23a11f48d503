#!/usr/bin/env bash
# Renders the dialog's pictures: the application icon from its one source, the SVG
# resources/icon/tesselin.svg (rsvg-convert, librsvg2-bin), and the label picture from the
# WenQuanYi Micro Hei font (ImageMagick, fonts-wqy-microhei). The outputs are committed, and
# tests/ui/pictures_test.sh renders them again to check that they are what this script makes.
#   icon/tesselin-N.png  N x N for N = 16 22 24 32 48 64 128 256: 中 in red on transparent
#   label.png            48 x 28, monochrome: 中文 in black on white (the LABELU/LABELD picture)
#   label@2x.png         96 x 56, the same drawn at twice the resolution
# usage: scripts/make-pictures.sh [OUTPUT_DIRECTORY]        (default: resources/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/resources}")
mkdir -p "$out/icon"

font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
[[ -r $font ]] || { echo "make-pictures: $font is missing (apt-get install fonts-wqy-microhei)" >&2; exit 1; }
command -v rsvg-convert >/dev/null || { echo "make-pictures: rsvg-convert is missing (apt-get install librsvg2-bin)" >&2; exit 1; }
# ImageMagick itself, whatever else is called convert on the PATH.
convert=/usr/bin/convert
[[ -x $convert ]] || { echo "make-pictures: $convert is missing (apt-get install imagemagick)" >&2; exit 1; }

for size in 16 22 24 32 48 64 128 256; do
    rsvg-convert --width "$size" --height "$size" "$root/resources/icon/tesselin.svg" \
        --output "$out/icon/tesselin-$size.png"
done

# Drawn on a larger canvas without anti-aliasing, cut to the ink and centred on the final size,
# so the glyphs sit in the middle whatever the font's ascent and descent are.
label() { # SCALE OUTPUT
    local s=$1
    "$convert" -size $((100 * s))x$((60 * s)) xc:white -font "$font" -pointsize $((20 * s)) \
        +antialias -fill black -annotate +$((10 * s))+$((40 * s)) '中文' -trim +repage \
        -gravity center -background white -extent $((48 * s))x$((28 * s)) -monochrome \
        -strip "$2"
}
label 1 "$out/label.png"
label 2 "$out/label@2x.png"
