#!/bin/sh
# Runs a geometry test at several DPIs (96, 120 and 144 unless named), in a
# prefix of its own whose display is set to each DPI in turn, and checks that
# the dialogs and their controls come out with the same pixels every time.
#   dpi-geometry-test.sh TEST-EXE WORK-FOLDER [GTEST-FILTER [DPI...]]
set -eu
EXE=$1 WORK=$2
FILTER=${3:-FixedDpiLayoutTest.GeometryForThisDisplay}
[ $# -gt 3 ] && shift 3 || set -- 96 120 144
DPIS=$*
FIRST=${DPIS%% *}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
. "$ROOT/scripts/wine-env.sh"
rm -rf "$WORK" && mkdir -p "$WORK"
trap 'wine_stop' EXIT INT TERM

wine_start "$WORK/prefix" --own-display
for dpi in $DPIS; do
  wine_reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f
  # The display's DPI is read when the server starts.
  wineserver -k; wineserver -w; wineserver -p
  VR_GEOMETRY_OUT="$WORK/geometry-$dpi.txt" wine "$EXE" --gtest_filter="$FILTER" \
    >"$WORK/run-$dpi.txt" 2>&1 || { cat "$WORK/run-$dpi.txt"; exit 1; }
  tr -d '\r' <"$WORK/geometry-$dpi.txt" >"$WORK/geometry.tmp" && mv "$WORK/geometry.tmp" "$WORK/geometry-$dpi.txt"
  grep -q "^display_dpi=$dpi\$" "$WORK/geometry-$dpi.txt" || {
    echo "the display did not run at $dpi DPI:"; cat "$WORK/geometry-$dpi.txt"; exit 1; }
  grep -v '^display_dpi=' "$WORK/geometry-$dpi.txt" >"$WORK/pixels-$dpi.txt"
done
wine_stop
for dpi in $DPIS; do
  if ! cmp -s "$WORK/pixels-$FIRST.txt" "$WORK/pixels-$dpi.txt"; then
    echo "the geometry at $dpi DPI differs from the one at $FIRST DPI:"
    diff "$WORK/pixels-$FIRST.txt" "$WORK/pixels-$dpi.txt" || true
    exit 1
  fi
done
echo "same pixel geometry at $DPIS DPI:"
cat "$WORK/pixels-$FIRST.txt"
rm -rf "$WORK/prefix"
