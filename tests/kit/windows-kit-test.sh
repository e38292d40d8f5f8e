#!/bin/sh
# The kit for a Windows machine (scripts/windows-kit.py), made from this
# build and run under Wine's own cmd in a prefix and on a display of its
# own, so that run-tests.cmd never goes stale: it runs the tests named and
# its last line must be "N passed, 0 failed" with N the number named.
#   windows-kit-test.sh BUILD-DIR WORK TEST...
# WORK holds the kit, the prefix and run-tests.cmd's output; it goes when
# the test passed.
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
[ $# -ge 3 ] || { echo "usage: $0 BUILD-DIR WORK TEST..." >&2 && exit 2; }
BUILD=$1 WORK=$2
shift 2
rm -rf "$WORK"
mkdir -p "$WORK" || exit 1
python3 "$ROOT/scripts/windows-kit.py" "$BUILD" "$WORK/kit" || exit 1

. "$ROOT/scripts/wine-env.sh"
PASSED=""
# shellcheck disable=SC2317 # (run by the trap)
cleanup() {
  wine_stop
  # The prefix is hundreds of megabytes: kept only when the test failed.
  [ -z "$PASSED" ] || rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
wine_start "$WORK/prefix" --own-display || exit 1
start=$(date +%s)
(cd "$WORK/kit" && wine cmd /c run-tests.cmd "$@") >"$WORK/run.txt" 2>&1
code=$?
tr -d '\r' <"$WORK/run.txt" >"$WORK/run-lf.txt"
cat "$WORK/run-lf.txt"
echo "run-tests.cmd under wine cmd: exit code $code, $(($(date +%s) - start)) s"
last=$(tail -n 1 "$WORK/run-lf.txt")
if [ "$last" != "$# passed, 0 failed" ]; then
  echo "windows-kit: the last line is \"$last\", not \"$# passed, 0 failed\"" >&2
  exit 1
fi
PASSED=1
