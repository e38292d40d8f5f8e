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
  total_passed=$((total_passed + $1))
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
  total_passed=$((total_passed + $1))
  shift 2
  for name in $failed_names; do
    case " $* " in
      *" $name "*) rc=1 total_failed=$((total_failed + 1)) ;;
      *) again="$again $name" ;;
    esac
  done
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
# The fault table's rows (updater_fault_matrix), which ctest shows only on failure.
grep -h "^fault row |" build/windows-x64/Testing/Temporary/LastTest*.log 2>/dev/null || true
wine_stop
trap - EXIT INT TERM

run_demo() { # BUILD-DIR DEMO-ARGUMENTS...: the demo checks its own outcome
  out=$1/demo.out
  shift
  if sh scripts/demo.sh "$@" >"$out" 2>&1; then
    total_passed=$((total_passed + 1))
    sed -n '/^== outcome/,$p' "$out"
  else
    rc=1 total_failed=$((total_failed + 1))
    cat "$out"
  fi
}
phase "the demo, short form (its own prefix)"
run_demo build/windows-x64 --short

# The shipping form: the 32-bit build, its programs run by qemu-i386 inside a
# 64-bit Wine (made once into ~/.cache/vr-wine32, outside the work tree).
phase "the 32-bit Wine route (scripts/wine32-setup.sh; quick when it is there)"
path_x64=$PATH template_x64=$VR_WINE_TEMPLATE
if wine_route32; then
  phase "tests: windows-x86 under Wine (32-bit programs through qemu-i386)"
  trap wine_stop EXIT INT TERM
  wine_template "$ROOT/build/windows-x86/wine-template"
  wine_start "$ROOT/build/windows-x86/wineprefix"
  # All but the tests labelled long_under_qemu (tests/CMakeLists.txt).
  run_ctest build/windows-x86 -LE long_under_qemu
  grep -h "^fault row |" build/windows-x86/Testing/Temporary/LastTest*.log 2>/dev/null | sed 's/^fault row |/fault row (32-bit) |/' || true
  wine_stop
  trap - EXIT INT TERM
  phase "the demo, 32-bit, short form (its own prefix)"
  run_demo build/windows-x86 --arch x86 --short
else
  echo "the 32-bit build was not run: the route could not be made (above)"
  rc=1 total_failed=$((total_failed + 1))
fi
export PATH="$path_x64" VR_WINE_TEMPLATE="$template_x64"
unset VR_WINE_ROUTE32

phase end
printf "time:\n$timings  in all $(($(date +%s) - run_started)) s\n"
echo "$total_passed passed, $total_failed failed"
# The last line: how many tests needed their second chance (the aim: none).
needed=$(echo "$again" | wc -w)
echo "second chances: $needed test(s) failed, then passed when run again alone${again:+:$again}"
[ "$rc" -eq 0 ] && [ "$total_failed" -eq 0 ]
