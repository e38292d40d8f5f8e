#!/bin/sh
# Regenerates VRUnPackFile.ico (committed, so the build does not need ImageMagick).
set -e
cd "$(dirname "$0")"
for s in 16 32 48; do
  convert -size ${s}x${s} xc:none -fill '#1f6fb2' -draw "roundrectangle 0,0 $((s-1)),$((s-1)) $((s/5)),$((s/5))" \
    -fill white -draw "polygon $((s/4)),$((s/4)) $((s*3/4)),$((s/2)) $((s/4)),$((s*3/4))" "icon-$s.png"
done
convert icon-16.png icon-32.png icon-48.png VRUnPackFile.ico
rm -f icon-16.png icon-32.png icon-48.png
