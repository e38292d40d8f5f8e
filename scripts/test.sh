#!/bin/sh
# Builds every preset and runs every test: natively, then under Wine in a
# fresh prefix inside the build tree. Exits non-zero when anything fails.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
sh scripts/setup.sh
. scripts/wine-env.sh
WERROR=-DVR_WERROR=ON
# The compiler cache outside the work tree, shared by every checkout; paths
# below the checkout hash alike wherever it lies.
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/vr-ccache}"
export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
JOBS=$(nproc)

total_passed=0 total_failed=0
# Where the time goes, printed at the end.
phase_start=$(date +%s) timings=""
phase() { # phase NAME: ends the running phase, starts NAME
  now=$(date +%s)
  [ -n "${phase_name:-}" ] && timings="$timings  $phase_name $((now - phase_start)) s\n"
  phase_name=$1 phase_start=$now
  [ "$1" = end ] || echo "== $1"
}
run_started=$(date +%s)
count() { # count LOGFILE: add up ctest's summary
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$1" | tail -1)
  [ -n "$line" ] || { total_failed=$((total_failed + 1)); return; }
  of=$(echo "$line" | sed -E 's/.* out of ([0-9]+).*/\1/')
  bad=$(echo "$line" | sed -E 's/.*tests passed, ([0-9]+) tests failed.*/\1/')
  total_passed=$((total_passed + of - bad)); total_failed=$((total_failed + bad))
}

for preset in windows-x64 windows-x86 host fuzz; do
  phase "build $preset"
  extra=""
  # The host tests package, sign and read back the heads of both Windows builds.
  [ "$preset" = host ] && extra="-DVR_TEST_HEADS=$ROOT/build/windows-x86/unpacker/VRUnPackFile.exe;$ROOT/build/windows-x64/unpacker/VRUnPackFile.exe"
  cmake --preset "$preset" $WERROR ${extra:+"$extra"} >/dev/null
  cmake --build "build/$preset" -j "$JOBS"
done

rc=0
run_ctest() { # run_ctest BUILD-DIR
  ctest --test-dir "$1" -j "$JOBS" --output-on-failure --timeout 300 > "$1/ctest.out" 2>&1 || rc=1
  cat "$1/ctest.out"
  count "$1/ctest.out"
}
phase "tests: host"
run_ctest build/host
phase "fuzzing the package reader (bounded)"
run_ctest build/fuzz

phase "tests: windows-x64 under Wine"
trap wine_stop EXIT INT TERM
# One prefix made the slow way; the tests' prefixes, those of the scripts
# that run in a prefix of their own and the demo's are copies of it.
wine_template "$ROOT/build/windows-x64/wine-template"
wine_start "$ROOT/build/windows-x64/wineprefix"
run_ctest build/windows-x64
wine_stop
trap - EXIT INT TERM

phase "the demo, short form (its own prefix; checks its own outcome)"
if sh scripts/demo.sh --short >build/windows-x64/demo.out 2>&1; then
  total_passed=$((total_passed + 1))
  sed -n '/^== outcome/,$p' build/windows-x64/demo.out
else
  rc=1 total_failed=$((total_failed + 1))
  cat build/windows-x64/demo.out
fi

phase end
echo "windows-x86: built and linked (not run: no 32-bit execution here)"
printf "time:\n$timings  in all $(($(date +%s) - run_started)) s\n"
echo "$total_passed passed, $total_failed failed"
[ "$rc" -eq 0 ] && [ "$total_failed" -eq 0 ]
