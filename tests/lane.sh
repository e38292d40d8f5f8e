#!/bin/sh
# One test program on a machine of its own: a Wine prefix (a copy of the
# run's template when there is one), a display with its own mouse and
# keyboard focus, and with --notes a loopback release-notes server whose CA
# only that prefix trusts. Tests that click, write the updater's settings or
# set the server's routes then run beside each other instead of one by one.
#   lane.sh WORK [--route32] [--notes ROOTSTORE.EXE] -- COMMAND [ARGUMENT...]
# COMMAND runs with WINEPREFIX and DISPLAY set to the lane's; with --notes it
# is WINE-RUN PROGRAM..., and RootStore runs through that WINE-RUN too. WORK
# holds the prefix and the server's state; it is made anew. The program finds
# the server through VR_NOTES_SERVER_DIR. Everything the lane started ends
# with it, however it ends; the exit code is COMMAND's. WORK goes when
# COMMAND passed.
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/.." && pwd)
usage() {
  echo "usage: $0 WORK [--route32] [--notes ROOTSTORE.EXE] -- COMMAND [ARGUMENT...]" >&2
  exit 2
}
[ $# -ge 3 ] || usage
WORK=$1
shift
ROUTE32="" ROOT_STORE=""
while [ $# -gt 0 ]; do
  case $1 in
    --route32) ROUTE32=1 ;;
    --notes)
      [ $# -ge 2 ] || usage
      ROOT_STORE=$2
      shift
      ;;
    --) shift && break ;;
    *) usage ;;
  esac
  shift
done
[ $# -ge 1 ] || usage
WINE_RUN=$1
NOTES=$WORK/notes-server

. "$ROOT/scripts/wine-env.sh"
if [ -n "$ROUTE32" ]; then
  wine_route32 || exit 1
fi
PASSED=""
# shellcheck disable=SC2317 # (run by the trap)
cleanup() {
  [ -z "$ROOT_STORE" ] || sh "$HERE/releasenotes/notes-server.sh" stop "$NOTES" "$WINE_RUN" "$ROOT_STORE" >/dev/null
  wine_stop
  # A prefix is hundreds of megabytes, and a run has a dozen lanes in each
  # width: one that passed goes; one that failed stays, for its logs.
  [ -z "$PASSED" ] || rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

rm -rf "$WORK"
mkdir -p "$WORK" || exit 1
wine_start "$WORK/prefix" --own-display || exit 1
if [ -n "$ROOT_STORE" ]; then
  if ! sh "$HERE/releasenotes/notes-server.sh" start "$NOTES" "$WINE_RUN" "$ROOT_STORE" >"$WORK/notes-server.out" 2>&1; then
    echo "lane: the notes server did not start:" >&2
    cat "$WORK/notes-server.out" >&2
    exit 1
  fi
  export VR_NOTES_SERVER_DIR="$NOTES"
fi
"$@"
status=$?
[ "$status" -ne 0 ] || PASSED=1
exit "$status"
