#!/bin/sh
# From the updater service's answer with a newer version to the new-version
# frame on screen (its browser told the page), with release notes of 50 KB
# and of 5 MB from the loopback notes server. Runs in a prefix of its own.
#   new-version-bench.sh WINDOWS-BUILD-DIR WORK-FOLDER [RUNS]
set -eu
WIN=$(cd "$1" && pwd) WORK=$(mkdir -p "$2" && cd "$2" && pwd) RUNS=${3:-3}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/scripts/wine-env.sh"
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }

cmake --build "$WIN" --target VRUpdate NewVersionBench OrvaneWindow service_doubles >/dev/null
rm -rf "$WORK" && mkdir -p "$WORK"
NOTES_DIR=$WORK/notes-server
cleanup() {
  sh "$ROOT/tests/releasenotes/notes-server.sh" stop "$NOTES_DIR" >/dev/null 2>&1 || true
  wine_stop
  rm -rf "$WORK/prefix"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
wine_start "$WORK/prefix"
wine_fonts
sh "$ROOT/tests/releasenotes/notes-server.sh" start "$NOTES_DIR" >/dev/null

status=0
for bytes in 51200 5242880; do
  echo "notes XML of about $bytes bytes, $RUNS runs (seconds; WinHTTP fetch, MSXML parse and page, then the frames):"
  out=$(wine "$WIN/benchmarks/NewVersionBench.exe" "$(winpath "$WORK/run-$bytes")" "$(winpath "$NOTES_DIR")" \
    "$(winpath "$WIN/updater/VRUpdate.exe")" "$(winpath "$WIN/testing/vsu")" \
    "$(winpath "$WIN/testing/OrvaneWindow.exe")" "$bytes" "$RUNS") || status=1
  printf '%s\n' "$out" | tr -d '\r' | sed 's/^/  /'
done
exit $status
