#!/bin/sh
# The main job, start to end: on a simulated machine (a Wine prefix with
# Orvane 2.0.0.6, the updater service's doubles offering 2.1.0.0 and the
# release-notes server double) VRUpdate.exe is clicked through with real mouse
# input: check, new version with its notes, "Update Now", the download,
# "Install Now". The installer double then runs the downloaded package, whose
# head extracts it and runs its run.bat. Prints what happened and how long
# each part took; screenshots and logs land in out/demo/. Exits non-zero
# unless the package was installed and its extraction folder is gone.
#   sh scripts/demo.sh [--arch x64|x86] [--lang TAG] [--short] [--watch] [--win-build DIR] [--host-build DIR]
#     --arch x86   the 32-bit build (the shipping form: updater, doubles,
#                  installer double and head), through the 32-bit Wine route
#                  of scripts/wine32-setup.sh; out/demo-x86/. Default x64.
#     --lang TAG   the updater's UI language, e.g. de-DE, ja-JP (default en-US);
#                  the notes server has notes in en-US and de-DE
#     --short      a quicker download (for CI)
#     --watch      on $DISPLAY, to watch the driver click (the pictures then
#                  show whatever lies under the windows there); by default
#                  on a headless display of its own over a plain desktop
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
TAG=en-US SHORT=0 ARCH=x64 WIN_DIR="" HOST_DIR=build/host
while [ $# -gt 0 ]; do
  case $1 in
  --arch) ARCH=$2 && shift ;;
  --lang) TAG=$2 && shift ;;
  --short) SHORT=1 ;;
  --watch) export MACHINE_WATCH=1 ;;
  --win-build) WIN_DIR=$2 && shift ;;
  --host-build) HOST_DIR=$2 && shift ;;
  *) echo "usage: $0 [--arch x64|x86] [--lang TAG] [--short] [--watch] [--win-build DIR] [--host-build DIR]" >&2 && exit 2 ;;
  esac
  shift
done
case $ARCH in
x64) OUT=$ROOT/out/demo ;;
x86) OUT=$ROOT/out/demo-x86 ;;
*) echo "$0: --arch is x64 or x86, not $ARCH" >&2 && exit 2 ;;
esac
: "${WIN_DIR:=build/windows-$ARCH}"
LOCALE=$(echo "$TAG" | tr - _).UTF-8
sh scripts/setup.sh
. scripts/wine-env.sh
if [ "$ARCH" = x86 ]; then
  t=$(date +%s.%N)
  wine_route32
  T_ROUTE=$(awk -v a="$t" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
fi
. scripts/demo-machine.sh

section() { printf '\n== %s\n' "$*"; }
timing() { TIMINGS="$TIMINGS$(printf '  %-52s %6s s' "$1" "$2")
"; }
TIMINGS=""
t_all=$(now)

section "building (VRUpdate, VRUnPackFile, the doubles, vrpack; Windows $ARCH)"
t=$(now)
machine_build "$WIN_DIR" "$HOST_DIR" "windows-$ARCH"
echo "built in $(since "$t") s"
[ "$ARCH" = x86 ] && timing "the 32-bit Wine route (set-up, or the check that it is there)" "$T_ROUTE"

rm -rf "$OUT" && mkdir -p "$OUT"
machine_package "$OUT"
section "the package the service will deliver: vrpack list OrvaneSetup.exe ($PACKAGE_SIZE bytes)"
"$HOST_BUILD/tools/vrpack/vrpack" list "$PACKAGE"

section "the machine: Wine prefix, registry, Orvane $INSTALLED, the service doubles, the notes server"
trap 'machine_stop' EXIT
trap 'exit 130' INT TERM
t=$(now)
machine_start "$OUT/prefix" "$OUT"
timing "Wine start (fresh prefix, fonts)" "$T_PREFIX"
timing "the machine (files, registry, notes server, Orvane)" "$(awk -v a="$(since "$t")" -v b="$T_PREFIX" 'BEGIN { printf "%.1f", a - b }')"
if [ "$SHORT" -eq 1 ]; then pieces=5 pause=150; else pieces=20 pause=400; fi
# Each driver step is a process of its own: a 32-bit one takes about a second
# to start, by which time a short download at that pace would be over.
[ "$SHORT" -eq 1 ] && [ "$ARCH" = x86 ] && pause=400
machine_scenario "$(machine_query_script 1500; machine_download_script "$pieces" "$pause")"
echo "prefix $OUT/prefix; notes server on 127.0.0.1:$NOTES_PORT; UI language $TAG ($LOCALE); Windows $ARCH build"
echo "the service offers $OFFERED, $PACKAGE_SIZE bytes, delivered in $pieces pieces"

section "VRUpdate.exe, clicked through"
outcome=ok
step() { # TIMING-NAME STEP...: one stretch of the click-through
  name=$1
  shift
  t=$(now)
  rc=0
  machine_driver "$@" >"$OUT/driver.out" 2>&1 || rc=$?
  sed 's/^/  /' "$OUT/driver.out" | tee -a "$OUT/driver.log"
  [ "$rc" -eq 0 ] && timing "$name" "$(since "$t")"
  return "$rc"
}
shot() { winpath "$OUT/$1.png"; }
t_windows=$(now)
machine_updater "$LOCALE"
if ! step "window: the check frame" wait:check-text:30 bar:check-bar:50:10 "shot:$(shot 1-check)"; then
  outcome="the check frame did not appear"
elif ! step "window: the check until the new version" wait:update-now:60 "shot:$(shot 2-new-version)"; then
  outcome="the new-version frame did not appear"
elif ! step "window: Update Now until the download frame" click:update-now wait:download-cancel:30 \
  "shot:$(shot 3-download-started)"; then
  outcome="the download frame did not appear"
elif ! step "simulated download (until Ready to install)" "download:$(shot 4-downloading)"; then
  outcome="the download did not end"
elif ! step "window: ready" wait:install-now:2 "shot:$(shot 5-ready)"; then
  outcome="the download failed"
  machine_driver "shot:$(shot 5-failed)" >/dev/null || true
elif t_install=$(now) && ! step "window: Install Now until the updater ended" click:install-now gone:30; then
  outcome="the updater did not end after Install Now"
  machine_driver "shot:$(shot 6-after-install-now)" >/dev/null || true
fi
timing "windows and download together" "$(since "$t_windows")"

record=$(unixpath "$ORVANE_DIR")/Elevator.record.txt
if [ "$outcome" = ok ]; then
  section "the installation: Elevator.exe runs the downloaded package"
  for _ in $(seq 1200); do grep -q '^exit=\|^error=' "$record" 2>/dev/null && break; sleep 0.05; done
  # The record's last change is the package's end.
  ended=$(stat -c %.3Y "$record" 2>/dev/null || now)
  timing "installation (Install Now until the package ended)" "$(awk -v a="$t_install" -v b="$ended" 'BEGIN { printf "%.1f", b - a }')"
  cat "$record" 2>/dev/null | sed 's/^/  /' || echo "  (Elevator.exe was not started)"
fi
# The updater ends by itself after Install Now; wait for it, then leave nothing running.
machine_end_updater

section "Update.log (the updater's steps)"
log=$(unixpath "$ORVANE_DIR")/Update.log
[ -f "$log" ] && utf16 "$log" | grep -v '^$' | tee "$OUT/Update.log.txt" |
  sed -E 's/^\[[0-9]+:[0-9]+\][^ ]+ [^ ]+  /  /; s/  Err:[0-9-]+$//'
section "the release-notes page the new-version frame shows"
page=$WINEPREFIX/drive_c/users/$(id -un)/Temp/Veltrana/VRUpdateReleaseNote.htm
if [ -s "$page" ]; then sed 's/^/  /' "$page" && echo; else echo "  (empty or missing)"; fi
section "what the updater service did (journal of the doubles, progress left out)"
grep -v 'ProductProgress\|AppendFile' "$(unixpath "$SERVICE_DIR")/journal.txt" | sed 's/^/  /' || true
echo "  ... $(grep -c AppendFile "$(unixpath "$SERVICE_DIR")/journal.txt" || true) pieces appended to the download folder"
section "the package's unpack.log (C:\\Windows\\Temp\\unpack.log)"
unpack_log=$WINEPREFIX/drive_c/windows/temp/unpack.log
if [ -f "$unpack_log" ]; then utf16 "$unpack_log" | sed 's/^/  /' | tee "$OUT/unpack.log.txt"; else echo "  (none)"; fi
section "the output of run.bat (C:\\Windows\\Temp\\unpack.log.txt)"
bat_out=$WINEPREFIX/drive_c/windows/temp/unpack.log.txt
if [ -f "$bat_out" ]; then tr -d '\r' <"$bat_out" | sed 's/^/  /'; else echo "  (none)"; fi

section "outcome"
installed=$(tr -d '\r\n ' 2>/dev/null <"$(unixpath "$ORVANE_DIR")/installed.txt" || true)
extraction=$WINEPREFIX/drive_c/users/$(id -un)/Temp/unpack
failures=0
check() { # TEXT COMMAND...: ok when the command succeeds
  text=$1
  shift
  if "$@" 2>/dev/null; then echo "  ok: $text"; else echo "  FAILED: $text" && failures=$((failures + 1)); fi
}
[ "$outcome" = ok ] && said="" || said=": $outcome"
check "clicked through check, new version, Update Now, download, Install Now$said" [ "$outcome" = ok ]
check "Elevator.exe ran the downloaded package, which ended with 0" grep -q '^exit=0' "$record"
check "run.bat ran: installed.txt says $OFFERED (found: ${installed:-nothing})" [ "$installed" = "$OFFERED" ]
check "run.bat's output is in unpack.log.txt" grep -q 'installed\.' "$bat_out"
check "the extraction folder $extraction is gone" [ ! -e "$extraction" ]

machine_stop
trap - EXIT
# Every Wine process of the prefix has the prefix in its environment.
leftover=$(env -u WINEPREFIX sh -c 'grep -lsz "^WINEPREFIX=$1\$" /proc/[0-9]*/environ | cut -d/ -f3 | tr "\n" " "' \
  - "$OUT/prefix" || true)
check "no process of the demo left${leftover:+: $leftover}" [ -z "$leftover" ]

section "timings"
printf '%s' "$TIMINGS"
printf '  %-52s %6s s\n' "the whole demo (with the build)" "$(since "$t_all")"
echo
echo "screenshots and logs: $OUT/"
ls "$OUT"/*.png 2>/dev/null | sed 's/^/  /'
[ "$failures" -eq 0 ]
