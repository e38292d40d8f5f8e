#!/bin/sh
# Runs the package head's fault table (unpacker_fault_matrix) with a small
# drive for the row whose drive fills up: a 2 MB tmpfs, mapped as a drive
# letter of the prefix while the rows run and unmounted afterwards, however
# the run ends. Without it (mounting needs root) that row is skipped and says why.
#   fault-matrix.sh WINE-RUN TESTS.exe MOUNT-DIR [TEST-ARGUMENT...]
set -u
WINE_RUN=$1 TESTS=$2 MOUNT=$3
shift 3
PREFIX=${WINEPREFIX:-$(sed -n 's/^: "\${WINEPREFIX:=\(.*\)}"$/\1/p' "$WINE_RUN")}

mounted() { grep -q " $MOUNT tmpfs " /proc/mounts 2>/dev/null; }
release() {
  for link in "$PREFIX"/dosdevices/?:; do
    [ "$(readlink "$link" 2>/dev/null)" = "$MOUNT" ] && rm -f "$link"
  done
  # A Wine process that has just ended may still hold the drive for a moment.
  mounted && { umount "$MOUNT" 2>/dev/null || { sleep 1; umount "$MOUNT"; } || umount -l "$MOUNT"; }
  rmdir "$MOUNT" 2>/dev/null
  return 0
}
# A run killed from outside (a time-out) may have left its drive behind.
release
trap release EXIT

unset VR_TEST_SMALL_DRIVE VR_TEST_SMALL_DRIVE_SKIP
mkdir -p "$MOUNT"
if why=$(mount -t tmpfs -o size=2m,mode=0777 vr-small-drive "$MOUNT" 2>&1); then
  for letter in t u v w x y s r q p; do
    if [ ! -e "$PREFIX/dosdevices/$letter:" ] && [ ! -L "$PREFIX/dosdevices/$letter:" ]; then
      ln -s "$MOUNT" "$PREFIX/dosdevices/$letter:" && export VR_TEST_SMALL_DRIVE="$(echo "$letter" | tr a-z A-Z):"
      break
    fi
  done
  [ -n "${VR_TEST_SMALL_DRIVE:-}" ] || export VR_TEST_SMALL_DRIVE_SKIP="no free drive letter in $PREFIX/dosdevices"
else
  export VR_TEST_SMALL_DRIVE_SKIP="cannot mount a small drive (mount -t tmpfs: $(echo "$why" | tr -s ' \n' ' '))"
fi

# Ended from outside, the rows end first (their heads with them), then the drive goes.
"$WINE_RUN" "$TESTS" "$@" &
rows=$!
trap 'kill "$rows" 2>/dev/null; wait "$rows"; exit 130' INT TERM HUP
wait "$rows"
