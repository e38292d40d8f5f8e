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
since() { echo "$(($(date +%s) - $1)) s"; }
build() { # build PRESET
  extra=""
  # The host tests package, sign and read back the heads of both Windows builds.
  [ "$1" = host ] && extra="-DVR_TEST_HEADS=$ROOT/build/windows-x86/unpacker/VRUnPackFile.exe;$ROOT/build/windows-x64/unpacker/VRUnPackFile.exe"
  # The 32-bit build's tests compare the settings its process finds with the 64-bit build's.
  [ "$1" = windows-x86 ] && extra="-DVR_X64_SETTINGS_PROBE=$ROOT/build/windows-x64/tests/updater/settings_view_probe.exe"
  cmake --preset "$1" $WERROR ${extra:+"$extra"} >/dev/null && cmake --build "build/$1" -j "$JOBS"
}
# Each width's prefix template (the prefix every test's is a copy of) needs
# no build: both are made while the builds run, the 32-bit one through the
# route of scripts/wine32-setup.sh (made once into ~/.cache/vr-wine32).
template() { # template WIDTH: that width's prefix template, with its time
  start=$(date +%s)
  wine_template "$ROOT/build/windows-$1/wine-template" || exit 1
  echo "time: its prefix template (made while the builds ran) $(since "$start")"
}
mkdir -p build/windows-x64 build/windows-x86
(template x64) >build/windows-x64/template.out 2>&1 &
template_x64=$!
(
  start=$(date +%s)
  wine_route32 || { echo "the 32-bit Wine route could not be made (above)" && exit 1; }
  echo "time: the 32-bit Wine route (scripts/wine32-setup.sh; quick when it is there) $(since "$start")"
  template x86
) >build/windows-x86/template.out 2>&1 &
template_x86=$!
# However the run ends, it ends after the jobs it started (each stops the
# Wine processes and displays it started).
trap 'wait' EXIT
# The two Windows builds one after the other: side by side, they took 911
# and 852 s from nothing, against 396 and 312 s one after the other.
x64_built=0 x86_built=0
phase "build windows-x64"
build windows-x64 || x64_built=$?
phase "build windows-x86"
build windows-x86 || x86_built=$?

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
  rm -f "$dir/ctest.xml" "$dir/ctest-again.xml" "$dir/Testing/Temporary/LastTest-first-try.log"
  ctest --test-dir "$dir" -j "${ctest_jobs:-$JOBS}" --output-on-failure --timeout 300 --output-junit "$ROOT/$dir/ctest.xml" "$@" \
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
  # (The run again writes a log of its own in place of the first one.)
  cp "$dir/Testing/Temporary/LastTest.log" "$dir/Testing/Temporary/LastTest-first-try.log" 2>/dev/null || true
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

# side WIDTH STATUS: (STATUS 0: its build and template are there) the tests of windows-WIDTH in a fresh prefix
# (a copy of its template), then its demo in a prefix of its own. The 32-bit
# build is the shipping form: its programs run by qemu-i386 inside a 64-bit
# Wine, without the tests labelled long_under_qemu (tests/CMakeLists.txt).
side() {
  width=$1 dir=build/windows-$1
  cat "$dir/template.out"
  if [ "$2" -ne 0 ]; then
    echo "the windows-$width tests were not run: its build or its prefix template failed (above)"
    record fail "(windows-$width build or prefix template)"
    record done "$width"
    return
  fi
  exclude="" demo="--short" rows="fault row"
  if [ "$width" = x86 ]; then
    wine_route32
    exclude=long_under_qemu demo="--arch x86 --short" rows="fault row (32-bit)"
  fi
  start=$(date +%s)
  trap wine_stop EXIT INT TERM
  export VR_WINE_TEMPLATE="$ROOT/$dir/wine-template"
  wine_start "$ROOT/$dir/wineprefix"
  # The tests that wait out a time-out or a grace (label waits, all in
  # tests/app) keep no core busy: they run beside the others, one at a time,
  # in a ctest of their own, which keeps its records in tests/app.
  (
    ctest_jobs=1
    run_ctest "$dir/tests/app" -L waits ${exclude:+-LE "$exclude"} --no-tests=ignore
  ) >"$dir/waits.out" 2>&1 &
  waits=$!
  run_ctest "$dir" -LE "waits${exclude:+|$exclude}"
  wait "$waits" || true
  cat "$dir/waits.out"
  # The fault table's rows, which ctest shows only on failure (those of a
  # test that was run again, from both of its runs).
  logs() { cat "$dir"/Testing/Temporary/LastTest*.log "$dir"/tests/app/Testing/Temporary/LastTest*.log 2>/dev/null; }
  logs | grep "^fault row |" | sed "s/^fault row |/$rows |/" || true
  # Processes that Wine ended before they started, which the tests started
  # once more (counted at the end, like second chances).
  logs | grep "^started again |" | while read -r line; do
    echo "$line"
    record "started-again $width"
  done
  wine_stop
  trap - EXIT INT TERM
  echo "time: tests $(since "$start")"
  start=$(date +%s)
  echo "== the demo, $width, short form (its own prefix)"
  run_demo "$dir" $demo
  echo "time: demo $(since "$start")"
  record done "$width"
}

# How each width's programs are linked, what they import, their manifests
# and version blocks, as a Windows release is checked.
phase "release checks"
for width in x64 x86; do
  python3 scripts/release-checks.py "build/windows-$width" && record pass || record fail "(release checks windows-$width)"
done

# (A build that fails fails the run, after the other steps.)
phase "build host"
host_built=1
build host || { host_built="" && record fail "(build host)"; }
phase "build fuzz"
fuzz_built=1
build fuzz || { fuzz_built="" && record fail "(build fuzz)"; }
phase "tests: host"
[ -z "$host_built" ] || run_ctest build/host
phase "fuzzing the package reader (bounded)"
[ -z "$fuzz_built" ] || run_ctest build/fuzz

# The two sides share no prefix, display, server or port, and their tests
# wait much of the time (windows, servers, time-outs): side by side, each
# running as many tests at once as there are cores. More than that only
# moved the time from one side to the other (one more on the 64-bit side:
# 496 s against 495 s) or made the run longer (twice as many on each side).
# Each side starts once its build and its prefix template are there. (The
# host's build and tests beside them, and all three rows that wait at once,
# made the run longer: every test then ran slower.)
side_beside() { # side_beside WIDTH BUILD-STATUS TEMPLATE-PID: starts the side as a job
  status=$2
  wait "$3" || status=$?
  (side "$1" "$status") >"build/windows-$1/side.out" 2>&1 &
}
side_beside x64 "$x64_built" "$template_x64"
x64_side=$!
side_beside x86 "$x86_built" "$template_x86"
x86_side=$!
phase "tests and demos: windows-x64 and windows-x86 side by side"
wait "$x64_side" || true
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
started_again=$(grep -c '^started-again ' "$RESULTS" || true)
echo "processes started again: $started_again (Wine ended them before they started; above, \"started again |\")"
# The last line: how many tests needed their second chance (the aim: none).
needed=$(echo "$again" | wc -w)
echo "second chances: $needed test(s) failed, then passed when run again alone${again:+:$again}"
[ "$rc" -eq 0 ] && [ "$total_failed" -eq 0 ]
