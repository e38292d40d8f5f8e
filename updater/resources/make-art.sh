#!/bin/sh
# Regenerates the updater's skin pictures (art/129..135.png) and VRUpdate.ico. The results are
# committed, so the build does not need ImageMagick; check-art.py verifies them.
# Usage: make-art.sh [OUTDIR]   (default: this folder; pictures go to OUTDIR/art)
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here}
mkdir -p "$out/art"
out=$(cd "$out" && pwd)

if command -v magick >/dev/null 2>&1; then IM=magick
elif command -v convert >/dev/null 2>&1; then IM=convert
else echo "make-art.sh: ImageMagick (magick or convert) is not installed" >&2; exit 1
fi

# png OUT ARGS...: no timestamps or text chunks, always 8-bit RGBA, so the same bytes on every run.
png() {
  o=$1
  shift
  "$IM" "$@" -strip -define png:exclude-chunks=date,time,tEXt,zTXt,iTXt \
    +set date:create +set date:modify -define png:compression-level=9 "PNG32:$o"
}

PANEL_FILL='#f7f8fa'
PANEL_EDGE='#c3c8d0'
RIM='rgba(150,156,166,0.55)'

# panel W H X0 Y0 X1 Y1 OUT [DRAW...]: a W x H picture whose opaque area is X0,Y0 (inclusive) to
# X1,Y1 (exclusive); around it a 2-pixel translucent rounded rim and a blurred shadow that falls
# 3 pixels low and reaches alpha 0 well before the picture's edge. Extra -draw arguments follow.
panel() {
  w=$1 h=$2 x0=$3 y0=$4 x1=$(($5 - 1)) y1=$(($6 - 1)) o=$7
  shift 7
  png "$o" -size "${w}x${h}" xc:none \
    \( -size "${w}x${h}" xc:black -fill white \
       -draw "roundrectangle $((x0 - 2)),$((y0 + 1)) $((x1 + 2)),$((y1 + 5)) 6,6" \
       -blur 0x6 -evaluate multiply 0.35 -background black -alpha shape \) -composite \
    -fill "$RIM" -draw "roundrectangle $((x0 - 2)),$((y0 - 2)) $((x1 + 2)),$((y1 + 2)) 6,6" \
    +antialias -fill "$PANEL_EDGE" -draw "rectangle $x0,$y0 $x1,$y1" -antialias \
    -fill "$PANEL_FILL" -draw "roundrectangle $((x0 + 1)),$((y0 + 1)) $((x1 - 1)),$((y1 - 1)) 5,5" \
    "$@"
}

panel 420 242 31 20 390 201 "$out/art/129.png"
# The release notes sit in the inset box: its inside (123,118 to 473,227) is where the browser lies at
# the fixed layout (the inner dialog at 37, 65; the browser at 86, 53, 351 x 110 in it), under the
# 2-pixel outline, clear of the logo.
panel 524 342 37 23 486 307 "$out/art/130.png" \
  -fill '#eceef1' -stroke '#c9ced6' -strokewidth 1 -draw "rectangle 121.5,116.5 474.5,228.5" -stroke none
panel 420 207 31 20 390 166 "$out/art/131.png"

# Product logo and icon, drawn once at 240 pixels and scaled down: a blue rounded square with a
# white screen that holds an upward arrow.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$IM" -size 240x240 xc:none -fill '#1565c0' -draw "roundrectangle 4,4 235,235 48,48" \
  -fill none -stroke white -strokewidth 14 -draw "roundrectangle 50,56 190,154 10,10" \
  -stroke none -fill white -draw "rectangle 108,160 132,176" -draw "roundrectangle 80,174 160,190 6,6" \
  -draw "polygon 120,72 152,108 132,108 132,138 108,138 108,108 88,108" "PNG32:$tmp/logo.png"
png "$out/art/132.png" "$tmp/logo.png" -filter Lanczos -resize 60x60
"$IM" "$tmp/logo.png" -filter Lanczos \( -clone 0 -resize 16x16 \) \( -clone 0 -resize 32x32 \) \
  \( -clone 0 -resize 48x48 \) -delete 0 -strip "$out/VRUpdate.ico"

# Close button, 28 x 22, states normal, hover, pressed: the cross's colour over an optional fill.
close() {
  png "$1" -size 28x22 xc:none -fill "$2" -draw "roundrectangle 1,1 26,20 3,3" \
    -stroke "$3" -strokewidth 1.6 -draw "line 9.5,6.5 17.5,14.5" -draw "line 17.5,6.5 9.5,14.5"
}
close "$out/art/133.png" none '#8a9099'
close "$out/art/134.png" '#e2e6eb' '#3a3f47'
close "$out/art/135.png" '#7a828d' white
