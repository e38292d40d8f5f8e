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
# file to it) once per checkout, not once per file (README, "Measured times").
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
# Every result of the run is a JUnit report in this folder: ctest's
# (ctest-*.xml) and one for each step that is not ctest (step-*.xml). The
# summary at the end reads them all (scripts/junit-summary.py run).
JUNIT=$ROOT/build/junit
rm -rf "$JUNIT" && mkdir -p "$JUNIT"
junit() { python3 "$ROOT/scripts/junit-summary.py" "$@"; }
step_report() { # step_report NAME: where the report of the step NAME lies
  echo "$JUNIT/step-$(echo "$1" | tr -d '()' | tr -c 'A-Za-z0-9_.\n-' '-').xml"
}
step() { # step NAME pass|fail [OUTPUT-FILE]: the report of a step that is not ctest
  junit step "$(step_report "$1")" "$@"
}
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
# The two Windows builds one after the other (README, "Measured times").
x64_built=0 x86_built=0
phase "build windows-x64"
if build windows-x64; then step "(build windows-x64)" pass; else x64_built=$? && step "(build windows-x64)" fail; fi
phase "build windows-x86"
if build windows-x86; then step "(build windows-x86)" pass; else x86_built=$? && step "(build windows-x86)" fail; fi

# ctest keeps a passed test's output in its report only up to this size
# (1 KB unless told): the summary counts lines of it.
OUTPUT_SIZE="--test-output-size-passed 4194304 --test-output-size-failed 4194304"
run_ctest() { # run_ctest BUILD-DIR REPORT-NAME [CTEST-ARGUMENT...]: its report is $JUNIT/ctest-REPORT-NAME.xml
  dir=$1 report=$JUNIT/ctest-$2
  shift 2
  rm -f "$report.xml" "$report-again.xml" "$dir/Testing/Temporary/LastTest-first-try.log"
  # shellcheck disable=SC2086 # (OUTPUT_SIZE is two options)
  ctest --test-dir "$dir" -j "${ctest_jobs:-$JOBS}" --output-on-failure --timeout 300 $OUTPUT_SIZE \
    --output-junit "$report.xml" "$@" > "$dir/ctest.out" 2>&1 || true
  cat "$dir/ctest.out"
  # No report at all (ctest itself failed) counts as one failure, in a
  # report of its own in the place of ctest's.
  if ! summary=$(junit report "$report.xml"); then
    junit step "$report.xml" "(no report: $dir)" fail "$dir/ctest.out"
    return
  fi
  set -- $summary
  [ "$2" -eq 0 ] && return
  shift 2
  failed_names="$*"
  # The second chance: a test that failed is run once more, alone. One that
  # passes then is counted and named at the end (the aim is that none needs
  # it); one that fails again fails the run.
  echo "== run again, alone: $failed_names"
  # (The run again writes a log of its own in place of the first one.)
  cp "$dir/Testing/Temporary/LastTest.log" "$dir/Testing/Temporary/LastTest-first-try.log" 2>/dev/null || true
  # (A test that fails again, or is missing from this report, fails the run.)
  # shellcheck disable=SC2086
  ctest --test-dir "$dir" --rerun-failed --output-on-failure --timeout 300 $OUTPUT_SIZE \
    --output-junit "$report-again.xml" > "$dir/ctest-again.out" 2>&1 || true
  cat "$dir/ctest-again.out"
}
run_demo() { # BUILD-DIR DEMO-ARGUMENTS...: the demo checks its own outcome
  out=$1/demo.out
  shift
  if sh scripts/demo.sh "$@" >"$out" 2>&1; then
    step "demo($*)" pass
    sed -n '/^== outcome/,$p' "$out"
  else
    step "demo($*)" fail "$out"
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
    # (The build's or the template's report says which.)
    echo "the windows-$width tests were not run: its build or its prefix template failed (above)"
    rm -f "$(step_report "(windows-$width side ended early)")"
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
    run_ctest "$dir/tests/app" "windows-$width-waits" -L waits ${exclude:+-LE "$exclude"} --no-tests=ignore
  ) >"$dir/waits.out" 2>&1 &
  waits=$!
  run_ctest "$dir" "windows-$width" -LE "waits${exclude:+|$exclude}"
  wait "$waits" || true
  cat "$dir/waits.out"
  # The fault table's rows, which ctest shows only on failure (those of a
  # test that was run again, from both of its runs).
  logs() { cat "$dir"/Testing/Temporary/LastTest*.log "$dir"/tests/app/Testing/Temporary/LastTest*.log 2>/dev/null; }
  logs | grep "^fault row |" | sed "s/^fault row |/$rows |/" || true
  # Processes that Wine ended before they started, which the tests started
  # once more (counted at the end from the reports, like second chances).
  logs | grep "^started again |" || true
  wine_stop
  trap - EXIT INT TERM
  echo "time: tests $(since "$start")"
  start=$(date +%s)
  echo "== the demo, $width, short form (its own prefix)"
  run_demo "$dir" $demo
  echo "time: demo $(since "$start")"
  # The side ran to its end.
  rm -f "$(step_report "(windows-$width side ended early)")"
}

# How each width's programs are linked, what they import, their manifests
# and version blocks, as a Windows release is checked.
phase "release checks"
for width in x64 x86; do
  out=build/windows-$width/release-checks.out
  if python3 scripts/release-checks.py "build/windows-$width" >"$out" 2>&1; then
    step "(release checks windows-$width)" pass "$out"
  else
    step "(release checks windows-$width)" fail "$out"
  fi
  cat "$out"
done

# (A build that fails fails the run, after the other steps.)
phase "build host"
host_built=1
if build host; then step "(build host)" pass; else host_built="" && step "(build host)" fail; fi
phase "build fuzz"
fuzz_built=1
if build fuzz; then step "(build fuzz)" pass; else fuzz_built="" && step "(build fuzz)" fail; fi
phase "tests: host"
[ -z "$host_built" ] || run_ctest build/host host
phase "fuzzing the package reader (bounded)"
[ -z "$fuzz_built" ] || run_ctest build/fuzz fuzz

# The two sides share no prefix, display, server or port, and their tests
# wait much of the time (windows, servers, time-outs): side by side, each
# running as many tests at once as there are cores. More than that only
# moved the time from one side to the other or made the run longer (README,
# "Measured times"). Each side starts once its build and its prefix template
# are there. (The host's build and tests beside them, and all three rows that
# wait at once, made the run longer: every test then ran slower.)
side_beside() { # side_beside WIDTH BUILD-STATUS TEMPLATE-PID: starts the side as a job
  status=$2
  if wait "$3"; then
    step "(windows-$1 prefix template)" pass "build/windows-$1/template.out"
  else
    status=1
    step "(windows-$1 prefix template)" fail "build/windows-$1/template.out"
  fi
  # A side that stops half-way (a step that failed under set -e) fails the
  # run: this report stays unless the side reaches its end.
  step "(windows-$1 side ended early)" fail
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

phase end
printf "time:\n$timings  in all $(($(date +%s) - run_started)) s\n"
# "N passed, N failed", the processes started again and, last, the second
# chances, all from the reports in $JUNIT; fails when anything failed.
junit run "$JUNIT"
