#!/bin/sh
# The updater's frames: the cost of one Render() of the largest frame, and the
# time from starting VRUpdate.exe to its first frame on screen next to the same
# for a trivial Windows program, alternating, median of RUNS runs. Runs in a
# prefix of its own with Orvane's window up (the updater starts only beside it).
#   frames-bench.sh WINDOWS-BUILD-DIR WORK-FOLDER [RUNS]
set -eu
WIN=$(cd "$1" && pwd) WORK=$(mkdir -p "$2" && cd "$2" && pwd) RUNS=${3:-5}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/scripts/wine-env.sh"
median() { printf '%s\n' "$@" | sort -g | sed -n "$((($# + 1) / 2))p"; }
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
field() { printf '%s\n' "$2" | tr ' ' '\n' | sed -n "s/^$1=//p"; }

cmake --build "$WIN" --target VRUpdate FrameRenderBench FirstWindowBench OrvaneWindow UpdaterDriver >/dev/null
rm -rf "$WORK" && mkdir -p "$WORK/app"
cp "$WIN/updater/VRUpdate.exe" "$WORK/app/"
trap 'wine_stop' EXIT INT TERM
wine_start "$WORK/prefix"
wineserver -k && wineserver -w

RENDER=$(wine "$WIN/benchmarks/FrameRenderBench.exe" 500 | tr -d '\r')
wine "$WIN/testing/OrvaneWindow.exe" >/dev/null 2>&1 &
wine "$WIN/testing/UpdaterDriver.exe" window:orvane:30 >/dev/null || { echo "Orvane's window did not come up"; exit 1; }
first="" trivial=""
for _ in $(seq "$RUNS"); do
  out=$(wine "$WIN/benchmarks/FirstWindowBench.exe" BenchTrivial Trivial "$(winpath "$WIN/testing/OrvaneWindow.exe")" \
    BenchTrivial Trivial | tr -d '\r')
  [ -n "$(field seconds "$out")" ] || { echo "the trivial program showed no window: $out"; exit 1; }
  trivial="$trivial $(field seconds "$out")"
  out=$(wine "$WIN/benchmarks/FirstWindowBench.exe" updater - "$(winpath "$WORK/app/VRUpdate.exe")" \
    | tr -d '\r')
  [ -n "$(field seconds "$out")" ] || { echo "VRUpdate.exe showed no frame: $out"; exit 1; }
  first="$first $(field seconds "$out")"
done
wine_stop
# shellcheck disable=SC2086
FIRST_S=$(median $first)
# shellcheck disable=SC2086
TRIVIAL_S=$(median $trivial)
echo "One render of the version frame (500 renders each, milliseconds):"
printf '%s\n' "$RENDER"
echo "start to first visible window, median of $RUNS (runs:$first / trivial:$trivial)"
printf '%-58s %10s\n' "VRUpdate.exe to its first frame (Wine)" "$FIRST_S" "trivial program to its window (Wine)" \
  "$TRIVIAL_S" "difference" "$(awk -v a="$FIRST_S" -v b="$TRIVIAL_S" 'BEGIN { printf "%.3f", a - b }')"
rm -rf "$WORK/prefix"
