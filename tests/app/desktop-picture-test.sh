#!/bin/sh
# The new-version frame pictured twice by the driver on the demo's machine:
# over the plain desktop that the compositing manager blends it onto, and
# once more after the manager has ended, as pictures were taken without one.
# desktop_picture_check.py compares them pixel by pixel against the skin's
# alpha: the same pixels inside the frame, only the surroundings differ.
#   desktop-picture-test.sh WIN-BUILD WORK-FOLDER
set -eu
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
WORK=$2
. "$ROOT/scripts/wine-env.sh"
. "$ROOT/scripts/demo-machine.sh"
WIN_BUILD=$(cd "$1" && pwd)
rm -rf "$WORK" && mkdir -p "$WORK"
trap 'machine_stop; rm -rf "$WORK/prefix"' EXIT
trap 'exit 130' INT TERM
machine_start "$WORK/prefix" "$WORK"
PACKAGE_SIZE=1500000
machine_scenario "$(machine_query_script 100)"
machine_updater en_US.UTF-8
shot() { winpath "$WORK/$1.png"; }
rc=0
machine_driver wait:update-now:60 "shot:$(shot composited)" >"$WORK/driver.log" 2>&1 || rc=$?
if [ "$rc" -eq 0 ]; then
  wine_desktop_end
  machine_driver "shot:$(shot plain)" >>"$WORK/driver.log" 2>&1 || rc=$?
fi
cat "$WORK/driver.log"
[ "$rc" -eq 0 ] || exit 1
# xcompmgr's desktop without a background set: grey 0x80.
python3 "$ROOT/tests/app/desktop_picture_check.py" "$WORK/plain.png" "$WORK/composited.png" \
  "$ROOT/updater/resources/art/130.png" 128
