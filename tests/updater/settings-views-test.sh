#!/bin/sh
# settings-views-test.sh WORK WINE-RUN PROBE32 PROBE64
# The updater's settings written to the machine's 32-bit view, and other
# values under the same names in the 64-bit view: the 32-bit probe (no view
# flag) and the 64-bit probe (the 32-bit view) must both find the 32-bit
# values, through the updater's readers and plainly, line for line the same.
#
# The probes log through the updater's readers into Update.log beside
# themselves, and the 64-bit one belongs to the other build, whose tests run
# at the same time in a ctest of their own (no resource lock reaches them):
# beside its build's updater_core_tests it wrote into their log. So each
# probe runs as a copy in WORK/32 or WORK/64, with a log of its own.
set -u
WORK=$1 RUN=$2
rm -rf "$WORK" && mkdir -p "$WORK/32" "$WORK/64" || exit 1
cp "$3" "$WORK/32/" && cp "$4" "$WORK/64/" || exit 1
PROBE32=$WORK/32/$(basename "$3") PROBE64=$WORK/64/$(basename "$4")
ORVANE='HKLM\Software\Veltrana Inc.\Veltrana Remote Server'
UPDATER='HKLM\Software\Veltrana Inc.\Veltrana Software Updater'
PLATFORM_KEY="$UPDATER\\Platforms\\ProbePlatform"
ENTRY='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\VRSettingsViewProbe'
failed=0

reg() { # reg VIEW ARGS...: wine reg in that view (32 or 64), loud when it fails
  view=$1
  shift
  out=$("$RUN" reg "$@" "/reg:$view" 2>&1) || { echo "reg $* /reg:$view failed: $out"; return 1; }
}
clean() {
  for view in 32 64; do
    for key in "$ORVANE" "$UPDATER" "$ENTRY"; do "$RUN" reg delete "$key" /f "/reg:$view" >/dev/null 2>&1; done
  done
}
write() { # write VIEW PREFIX: every setting, its texts beginning with PREFIX
  v=$1 p=$2
  reg "$v" add "$ORVANE" /v VSU_NAME /d "${p}Platform" /f &&
    reg "$v" add "$ORVANE" /v VSU_PRODUCT /d "${p}Product" /f &&
    reg "$v" add "$ORVANE" /v EnableAutoUpgrade /t REG_DWORD /d "$3" /f &&
    reg "$v" add "$UPDATER" /v InstallPath /d "C:\\${p}\\VSU" /f &&
    reg "$v" add "$UPDATER" /v Version /d "$4" /f &&
    reg "$v" add "$UPDATER\\Platforms\\${p}Platform" /v PackagesGzURL /d "http://${p}.test/gz" /f &&
    reg "$v" add "$UPDATER\\Platforms\\${p}Platform" /v PackageInfoURL /d "http://${p}.test/info" /f &&
    reg "$v" add "$UPDATER\\Platforms\\${p}Platform" /v VDRSURL /d "http://${p}.test/{LAN}.xml" /f &&
    reg "$v" add "$UPDATER\\Platforms\\${p}Platform" /v RetryWait /t REG_DWORD /d "$5" /f &&
    reg "$v" add "$ENTRY" /v DisplayName /d "Veltrana Orvane" /f &&
    reg "$v" add "$ENTRY" /v DisplayVersion /d "$6" /f
}

clean
trap clean EXIT
write 32 Probe 0 3.4.5.6 1234 2.0.0.6 || exit 1
write 64 WrongView 1 9.9.9.9 4321 9.0.0.9 || exit 1

# The 32-bit view's key, seen from the 64-bit view, lies under Wow6432Node (as on Windows).
if ! "$RUN" reg query 'HKLM\Software\Wow6432Node\Veltrana Inc.\Veltrana Remote Server' /v VSU_NAME /reg:64 2>&1 |
  grep -q ProbePlatform; then
  echo "FAIL: the 32-bit view's VSU_NAME is not under Wow6432Node in the 64-bit view"
  failed=1
fi

expected="VSU_NAME	ProbePlatform	ProbePlatform
VSU_PRODUCT	ProbeProduct	ProbeProduct
EnableAutoUpgrade	0	0
InstallPath	C:\\Probe\\VSU	C:\\Probe\\VSU
Version	3.4.5.6	3.4.5.6
PackagesGzURL	http://Probe.test/gz	http://Probe.test/gz
PackageInfoURL	http://Probe.test/info	http://Probe.test/info
VDRSURL	http://Probe.test/{LAN}.xml	http://Probe.test/{LAN}.xml
RetryWait	1234	1234
DisplayVersion	2.0.0.6	2.0.0.6"
for width in 32 64; do
  eval probe=\$PROBE$width
  got=$("$RUN" "$probe" VRSettingsViewProbe 2>&1 | tr -d '\r')
  echo "== the $width-bit build"
  echo "$got"
  if [ "$got" != "$expected" ]; then
    echo "FAIL: the $width-bit build does not find the 32-bit view's settings; expected:"
    echo "$expected"
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "both builds find the 32-bit view's settings, line for line the same"
exit "$failed"
