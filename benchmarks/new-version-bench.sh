#!/bin/sh
# From the updater service's answer with a newer version to the new-version
# frame on screen (its browser told the page), with release notes of 50 KB
# and of 5 MB from the loopback notes server, 200 MiB of them, and a stalled
# server; with the updater's peak memory. Runs in a prefix of its own.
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
sh "$ROOT/tests/releasenotes/notes-server.sh" start "$NOTES_DIR" >/dev/null

status=0
# bench NOTES RUNS TITLE
bench() {
  echo "$3, $2 runs (seconds; WinHTTP fetch, MSXML parse and page, then the frames; the updater's peak memory):"
  out=$(wine "$WIN/benchmarks/NewVersionBench.exe" "$(winpath "$WORK/run-$(echo "$1" | tr : -)")" "$(winpath "$NOTES_DIR")" \
    "$(winpath "$WIN/updater/VRUpdate.exe")" "$(winpath "$WIN/testing/vsu")" \
    "$(winpath "$WIN/testing/OrvaneWindow.exe")" "$1" "$2") || status=1
  printf '%s\n' "$out" | tr -d '\r' | sed 's/^/  /'
}
for bytes in 51200 5242880; do
  bench "$bytes" "$RUNS" "notes XML of about $bytes bytes"
done
# 200 MiB of notes, streamed by the server (never held by it), and a stalled
# server: three attempts that each run into the ten-second time-out.
bench announced:209715200 "$RUNS" "200 MiB of notes with their length"
bench chunked:209715200 "$RUNS" "200 MiB of notes in chunks"
bench stall 1 "a notes server that sends the headers, then stalls"
exit $status
