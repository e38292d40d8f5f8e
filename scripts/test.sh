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
# The test programs use a precompiled header (tests/CMakeLists.txt), which
# ccache takes only with these. It hashes the header by the checksum beside
# it, and with the inode cache it hashes the 140 MB header itself (an include
# file to it) once per checkout, not once per file: 0.75 s a file otherwise.
export CCACHE_SLOPPINESS=pch_defines,time_macros CCACHE_PCH_EXTSUM=1 CCACHE_INODECACHE=1
JOBS=$(nproc)

# Where the time goes, printed at the end.
phase_start=$(date +%s) timings=""
phase() { # phase NAME: ends the running phase, starts NAME
  now=$(date +%s)
  [ -n "${phase_name:-}" ] && timings="$timings  $phase_name $((now - phase_start)) s\n"
  phase_name=$1 phase_start=$now
  [ "$1" = end ] || echo "== $1"
}
run_started=$(date +%s)
for preset in windows-x64 windows-x86 host fuzz; do
  phase "build $preset"
  extra=""
  # The host tests package, sign and read back the heads of both Windows builds.
  [ "$preset" = host ] && extra="-DVR_TEST_HEADS=$ROOT/build/windows-x86/unpacker/VRUnPackFile.exe;$ROOT/build/windows-x64/unpacker/VRUnPackFile.exe"
  # The 32-bit build's tests compare the settings its process finds with the 64-bit build's.
  [ "$preset" = windows-x86 ] && extra="-DVR_X64_SETTINGS_PROBE=$ROOT/build/windows-x64/tests/updater/settings_view_probe.exe"
  cmake --preset "$preset" $WERROR ${extra:+"$extra"} >/dev/null
  cmake --build "build/$preset" -j "$JOBS"
done

rc=0
again=""  # the tests that passed only on their second chance
# junit FILE: "PASSED FAILED NAME...", from ctest's JUnit report.
junit() { python3 "$ROOT/scripts/junit-summary.py" "$1"; }
# Results of the steps as lines of a file ("pass", "fail NAME", "again NAME"):
# the two Windows sides run in subshells side by side.
RESULTS=$ROOT/build/test-results
rm -f "$RESULTS"
record() { echo "$*" >>"$RESULTS"; }
run_ctest() { # run_ctest BUILD-DIR [CTEST-ARGUMENT...]
  dir=$1
  shift
  rm -f "$dir/ctest.xml" "$dir/ctest-again.xml"
  ctest --test-dir "$dir" -j "$JOBS" --output-on-failure --timeout 300 --output-junit "$ROOT/$dir/ctest.xml" "$@" \
    > "$dir/ctest.out" 2>&1 || true
  cat "$dir/ctest.out"
  # No report at all (ctest itself failed) counts as one failure.
  summary=$(junit "$dir/ctest.xml") || summary="0 1 (no-report:$dir)"
  set -- $summary
  record_passed "$1"
  [ "$2" -eq 0 ] && return
  shift 2
  failed_names="$*"
  # The second chance: a test that failed is run once more, alone. One that
  # passes then is counted and named at the end (the aim is that none needs
  # it); one that fails again fails the run.
  echo "== run again, alone: $failed_names"
  ctest --test-dir "$dir" --rerun-failed --output-on-failure --timeout 300 --output-junit "$ROOT/$dir/ctest-again.xml" \
    > "$dir/ctest-again.out" 2>&1 || true
  cat "$dir/ctest-again.out"
  summary=$(junit "$dir/ctest-again.xml") || summary="0 0 $failed_names"
  set -- $summary
  record_passed "$1"
  shift 2
  for name in $failed_names; do
    case " $* " in
      *" $name "*) record fail "$name" ;;
      *) record again "$name" ;;
    esac
  done
}
record_passed() { # record_passed N
  i=0
  while [ "$i" -lt "$1" ]; do record pass && i=$((i + 1)); done
}
phase "tests: host"
run_ctest build/host
phase "fuzzing the package reader (bounded)"
run_ctest build/fuzz

run_demo() { # BUILD-DIR DEMO-ARGUMENTS...: the demo checks its own outcome
  out=$1/demo.out
  shift
  if sh scripts/demo.sh "$@" >"$out" 2>&1; then
    record pass
    sed -n '/^== outcome/,$p' "$out"
  else
    record fail "demo($*)"
    cat "$out"
  fi
}
since() { echo "$(($(date +%s) - $1)) s"; }

# The 64-bit side: its tests in a fresh prefix, then its demo.
side_x64() {
  start=$(date +%s)
  trap wine_stop EXIT INT TERM
  # One prefix made the slow way; the tests' prefixes, those of the scripts
  # that run in a prefix of their own and the demo's are copies of it.
  wine_template "$ROOT/build/windows-x64/wine-template"
  wine_start "$ROOT/build/windows-x64/wineprefix"
  run_ctest build/windows-x64
  # The fault table's rows, which ctest shows only on failure.
  grep -h "^fault row |" build/windows-x64/Testing/Temporary/LastTest*.log 2>/dev/null || true
  wine_stop
  trap - EXIT INT TERM
  echo "time: tests $(since "$start")"
  start=$(date +%s)
  echo "== the demo, short form (its own prefix)"
  run_demo build/windows-x64 --short
  echo "time: demo $(since "$start")"
  record done x64
}

# The shipping form: the 32-bit build, its programs run by qemu-i386 inside a
# 64-bit Wine (made once into ~/.cache/vr-wine32, outside the work tree).
side_x86() {
  start=$(date +%s)
  if ! wine_route32; then
    echo "the 32-bit build was not run: the route could not be made (above)"
    record fail "(32-bit route)"
    record done x86
    return
  fi
  echo "time: the 32-bit Wine route (scripts/wine32-setup.sh; quick when it is there) $(since "$start")"
  start=$(date +%s)
  trap wine_stop EXIT INT TERM
  wine_template "$ROOT/build/windows-x86/wine-template"
  wine_start "$ROOT/build/windows-x86/wineprefix"
  # All but the tests labelled long_under_qemu (tests/CMakeLists.txt).
  run_ctest build/windows-x86 -LE long_under_qemu
  grep -h "^fault row |" build/windows-x86/Testing/Temporary/LastTest*.log 2>/dev/null | sed 's/^fault row |/fault row (32-bit) |/' || true
  wine_stop
  trap - EXIT INT TERM
  echo "time: tests $(since "$start")"
  start=$(date +%s)
  echo "== the demo, 32-bit, short form (its own prefix)"
  run_demo build/windows-x86 --arch x86 --short
  echo "time: demo $(since "$start")"
  record done x86
}

# The two sides share no prefix, display, server or port, and their tests
# wait much of the time (windows, servers, time-outs): side by side, each
# running as many tests at once as there are cores. More than that only
# moved the time from one side to the other (one more on the 64-bit side:
# 496 s against 495 s) or made the run longer (twice as many on each side).
phase "tests and demos: windows-x64 and windows-x86 side by side"
(side_x86) >build/windows-x86/side.out 2>&1 &
x86_side=$!
(side_x64) >build/windows-x64/side.out 2>&1 || true
wait "$x86_side" || true
for width in x64 x86; do
  echo "== windows-$width under Wine"
  cat "build/windows-$width/side.out"
  timings="$timings$(grep '^time: ' "build/windows-$width/side.out" | sed "s/^time: /  windows-$width: /")\n"
done
# A side that stopped half-way (a step that failed under set -e) fails the run.
for width in x64 x86; do
  grep -qx "done $width" "$RESULTS" || record fail "(windows-$width side ended early)"
done
total_passed=$(grep -c '^pass$' "$RESULTS" || true)
total_failed=$(grep -c '^fail ' "$RESULTS" || true)
again=$(sed -n 's/^again / /p' "$RESULTS" | tr -d '\n')
[ "$total_failed" -eq 0 ] || rc=1

phase end
printf "time:\n$timings  in all $(($(date +%s) - run_started)) s\n"
echo "$total_passed passed, $total_failed failed"
# The last line: how many tests needed their second chance (the aim: none).
needed=$(echo "$again" | wc -w)
echo "second chances: $needed test(s) failed, then passed when run again alone${again:+:$again}"
[ "$rc" -eq 0 ] && [ "$total_failed" -eq 0 ]
