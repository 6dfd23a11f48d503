#!/usr/bin/env bash
# The committed pictures are what scripts/make-pictures.sh makes from their sources (the icon's
# SVG, the label's font), pixel for pixel; each icon is square at its size with transparent
# corners, and each label is black on white at 48 x 28 and twice that.
# usage: pictures_test.sh SOURCE_DIRECTORY        (exit 77: skipped)
set -euo pipefail
root=$1
for tool in rsvg-convert /usr/bin/convert /usr/bin/compare; do
    command -v "$tool" >/dev/null || { echo "pictures_test: skipped, $tool is missing"; exit 77; }
done
fail() { echo "pictures_test: $*" >&2; exit 1; }

fresh=$(mktemp -d "${TMPDIR:-/tmp}/tesselin-pictures.XXXXXX")
trap 'rm -rf "$fresh"' EXIT
"$root/scripts/make-pictures.sh" "$fresh"

# name  width x height  corner alpha (0 transparent, 1 opaque)  corner grey (1 white)
cases=(
    "icon/tesselin-16.png 16x16 0 -"
    "icon/tesselin-22.png 22x22 0 -"
    "icon/tesselin-24.png 24x24 0 -"
    "icon/tesselin-32.png 32x32 0 -"
    "icon/tesselin-48.png 48x48 0 -"
    "icon/tesselin-64.png 64x64 0 -"
    "icon/tesselin-128.png 128x128 0 -"
    "icon/tesselin-256.png 256x256 0 -"
    "label.png 48x28 1 1"
    "label@2x.png 96x56 1 1"
)
for row in "${cases[@]}"; do
    read -r name size alpha grey <<<"$row"
    committed=$root/resources/$name
    [[ -f $committed ]] || fail "$name is not committed"
    differing=$(/usr/bin/compare -metric AE "$committed" "$fresh/$name" null: 2>&1 || true)
    [[ $differing == 0 ]] || fail "$name differs from a fresh rendering in $differing pixels"
    [[ $(/usr/bin/convert "$committed" -format '%wx%h' info:) == "$size" ]] ||
        fail "$name is not $size"
    [[ $(/usr/bin/convert "$committed" -format '%[fx:p{0,0}.a]' info:) == "$alpha" ]] ||
        fail "$name: the corner's alpha is not $alpha"
    if [[ $grey != - ]]; then
        [[ $(/usr/bin/convert "$committed" -format '%[fx:p{0,0}.intensity]' info:) == "$grey" ]] ||
            fail "$name: the corner is not white"
        colours=$(/usr/bin/convert "$committed" -format '%k' info:)
        [[ $colours == 2 ]] || fail "$name has $colours colours, not black and white"
    fi
done
echo "pictures_test: every picture is its source's rendering"
