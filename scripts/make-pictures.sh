#!/usr/bin/env bash
# Renders the dialog's pictures into resources/ with ImageMagick and the WenQuanYi Micro Hei font
# (fonts-wqy-microhei). The outputs are committed; run this again only to change them.
#   label.xpm     48 x 28, monochrome: 中文 in black on white (the LABELU/LABELD picture)
#   tesselin.xpm  32 x 32, 16-colour palette: 中 in red on transparent (the application icon)
#   tesselin.png  the same icon as a 4-bit palette PNG for the desktop's icon theme
set -euo pipefail
cd "$(dirname "$0")/../resources"

font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
[[ -r $font ]] || { echo "make-pictures: $font is missing (apt-get install fonts-wqy-microhei)" >&2; exit 1; }

# Drawn on a larger canvas without anti-aliasing, cut to the ink and centred on the final size,
# so the glyphs sit in the middle whatever the font's ascent and descent are.
convert -size 100x60 xc:white -font "$font" -pointsize 20 +antialias -fill black \
    -annotate +10+40 '中文' -trim +repage \
    -gravity center -background white -extent 48x28 -monochrome label.xpm

convert -size 80x80 xc:none -font "$font" -pointsize 34 +antialias -fill '#ff0000' \
    -annotate +10+50 '中' -trim +repage \
    -gravity center -background none -extent 32x32 -channel A -threshold 50% +channel \
    -colors 16 tesselin.xpm

convert tesselin.xpm -strip -define png:bit-depth=4 -define png:color-type=3 tesselin.png

# The XPM's C name is the picture's name, so the files read the same from any directory.
sed -i 's/^static const char \*[a-z_]*\[\]/static const char *label[]/' label.xpm
sed -i 's/^static const char \*[a-z_]*\[\]/static const char *tesselin[]/' tesselin.xpm
