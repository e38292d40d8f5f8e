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

# Each step says when it begins: a step that never ends shows in ctest's
# output. A test program that has not ended after two minutes (seconds,
# normally) is ended, after the prefix's processes are listed.
step() { echo "$(date +%T) $*"; }
wine_start "$WORK/prefix" --own-display
for dpi in $DPIS; do
  step "$dpi DPI: the setting"
  wine_reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f
  # The display's DPI is read when the server starts.
  step "$dpi DPI: the server started again"
  wineserver -k; wineserver -w; wineserver -p
  step "$dpi DPI: the test"
  VR_GEOMETRY_OUT="$WORK/geometry-$dpi.txt" wine "$EXE" --gtest_filter="$FILTER" >"$WORK/run-$dpi.txt" 2>&1 &
  program=$!
  (
    trap 'kill "$nap" 2>/dev/null; exit 0' TERM
    sleep 120 </dev/null >/dev/null 2>&1 &
    nap=$!
    wait "$nap"
    step "$dpi DPI: the test has not ended; the prefix's processes:"
    wine_processes
    kill "$program"
  ) &
  watchdog=$!
  rc=0
  wait "$program" || rc=$?
  kill "$watchdog" 2>/dev/null || true
  [ "$rc" -eq 0 ] || { cat "$WORK/run-$dpi.txt"; exit 1; }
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
