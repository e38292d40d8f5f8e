#!/bin/sh
# The tests on a real Windows machine: one kit per width, each a folder and
# a zip, with run-tests.cmd (every test that needs nothing of Linux) and a
# README.txt that says what the machine needs and which tests stay out.
#   sh scripts/windows-kit.sh [--width x64|x86]... [--out DIR] [--no-build]
# Makes DIR/x64 and DIR/windows-kit-x64.zip (and the same for x86); DIR is
# out/windows-kit unless named. Both widths unless --width names one. Each
# width is built first (build/windows-WIDTH, quick when it is up to date)
# unless --no-build says the build is there.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
OUT=$ROOT/out/windows-kit WIDTHS="" BUILD=1
usage() {
  echo "usage: $0 [--width x64|x86]... [--out DIR] [--no-build]" >&2
  exit 2
}
while [ $# -gt 0 ]; do
  case $1 in
    --width)
      [ $# -ge 2 ] || usage
      case $2 in x64 | x86) WIDTHS="$WIDTHS $2" ;; *) usage ;; esac
      shift
      ;;
    --out)
      [ $# -ge 2 ] || usage
      OUT=$(mkdir -p "$2" && cd "$2" && pwd)
      shift
      ;;
    --no-build) BUILD="" ;;
    *) usage ;;
  esac
  shift
done
[ -n "$WIDTHS" ] || WIDTHS="x64 x86"

if [ -n "$BUILD" ]; then
  sh scripts/setup.sh
  # The compiler cache as scripts/test.sh uses it (see there).
  export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/vr-ccache}"
  export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
  export CCACHE_SLOPPINESS=pch_defines,time_macros CCACHE_PCH_EXTSUM=1 CCACHE_INODECACHE=1
fi
mkdir -p "$OUT"
for width in $WIDTHS; do
  dir=build/windows-$width
  if [ -n "$BUILD" ]; then
    [ -f "$dir/build.ninja" ] || cmake --preset "windows-$width" >/dev/null
    cmake --build "$dir" -j "$(nproc)"
  fi
  [ -f "$dir/CTestTestfile.cmake" ] || { echo "windows-kit: no build in $dir" >&2 && exit 1; }
  python3 scripts/windows-kit.py "$dir" "$OUT/$width" --zip "$OUT/windows-kit-$width.zip"
done
