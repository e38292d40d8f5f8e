# Sourced by demo.sh and gallery.sh: a simulated Windows machine in a Wine
# prefix with Orvane 2.0.0.6 installed, the updater beside it, the updater
# service's doubles offering 2.1.0.0 and the release-notes server double.
#   machine_build WIN-BUILD HOST-BUILD [WIN-PRESET]
#                                        builds what the machine needs (the
#                                        Windows preset: windows-x64 unless given)
#   machine_package OUT                  OUT/OrvaneSetup.exe: vrpack, the head and a run.bat
#   machine_start PREFIX OUT             fresh prefix on a display of its own with a plain
#                                        desktop (wine_desktop; MACHINE_WATCH=1: on
#                                        $DISPLAY), files, registry, notes server,
#                                        Orvane's window
#   machine_scenario TEXT                the service doubles' scenario.txt
#   machine_download_script PIECES PAUSE the download part of a scenario that
#                                        delivers the package in PIECES pieces
#   machine_updater LOCALE               starts VRUpdate.exe (pid in UPDATER_PID)
#   machine_end_updater                  waits for the updater to end, ends it after 10 s
#   machine_driver STEP...               UpdaterDriver.exe in the prefix
#   machine_stop                         ends the server and every Wine process
# Paths inside the machine:
#   C:\Program Files (x86)\Veltrana\Orvane\          VRUpdate.exe, Elevator.exe, Update.log
#   C:\Program Files (x86)\Veltrana\Veltrana Software Updater\   the service's DLLs
#   C:\ProgramData\Veltrana\Veltrana Software Updater\Win-Orvane\Download\   the download folder
# shellcheck shell=sh
PLATFORM=Win-Orvane PRODUCT=Orvane INSTALLED=2.0.0.6 OFFERED=2.1.0.0
ORVANE_DIR='C:\Program Files (x86)\Veltrana\Orvane'
SERVICE_DIR='C:\Program Files (x86)\Veltrana\Veltrana Software Updater'
DOWNLOAD_DIR="C:\\ProgramData\\Veltrana\\Veltrana Software Updater\\$PLATFORM\\Download"
MACHINE_NOTES=""
UPDATER_PID=""

now() { date +%s.%N; }
since() { awk -v from="$1" -v to="$(now)" 'BEGIN { printf "%.1f", to - from }'; }
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }          # host path -> Windows path
unixpath() { echo "$WINEPREFIX/drive_c/$(echo "$1" | cut -c4- | tr '\\' /)"; } # C:\ path -> host path
utf16() { iconv -f UTF-16LE -t UTF-8 "$1" | tr -d '\r'; }

machine_build() { # WIN-BUILD HOST-BUILD [WIN-PRESET]
  for preset_dir in "$1:${3:-windows-x64}" "$2:host"; do
    dir=${preset_dir%%:*} preset=${preset_dir##*:}
    [ -f "$dir/CMakeCache.txt" ] || cmake --preset "$preset" -B "$dir" >/dev/null
  done
  cmake --build "$1" -j "$(nproc)" -t VRUpdate VRUnPackFile OrvaneWindow Elevator service_doubles UpdaterDriver >/dev/null
  cmake --build "$2" -j "$(nproc)" -t vrpack >/dev/null
  WIN_BUILD=$(cd "$1" && pwd) HOST_BUILD=$(cd "$2" && pwd)
}

machine_package() { # OUT: the package the service delivers, built as a release would be
  files=$1/package-files
  rm -rf "$files" "$1/OrvaneSetup.exe" && mkdir -p "$files"
  # run.bat runs from the extraction folder; its output goes to C:\Windows\Temp\unpack.log.txt.
  printf '%s\r\n' '@echo off' \
    "echo Installing Veltrana Orvane $OFFERED from %CD%" \
    'echo Files in the package:' 'dir /b' 'type setup.ini' \
    "echo $OFFERED> \"$ORVANE_DIR\\installed.txt\"" \
    "reg add \"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VeltranaOrvane\" /v DisplayVersion /d $OFFERED /reg:32 /f >nul" \
    "echo Veltrana Orvane $OFFERED installed." 'exit /b 0' >"$files/run.bat"
  printf '[Setup]\r\nProduct=Veltrana Orvane\r\nVersion=%s\r\n' "$OFFERED" >"$files/setup.ini"
  head -c 1500000 /dev/urandom >"$files/OrvaneInstaller.bin"
  "$HOST_BUILD/tools/vrpack/vrpack" build --head "$WIN_BUILD/unpacker/VRUnPackFile.exe" -o "$1/OrvaneSetup.exe" \
    "$files/OrvaneInstaller.bin" "$files/setup.ini" "$files/run.bat" >/dev/null
  PACKAGE=$1/OrvaneSetup.exe
  PACKAGE_SIZE=$(stat -c %s "$PACKAGE")
}

notes_xml() { # LANGUAGE-TAG TITLE ITEM...: the release notes in one language
  tag=$1 title=$2
  shift 2
  printf '<?xml version="1.0" encoding="UTF-8"?>\n<project code="%s">\n <platform name="windows">\n' "$PLATFORM"
  printf '  <version from="2.0.0.0" to="2.0.9.9"><content><info>&lt;h3&gt;%s&lt;/h3&gt;&lt;ul&gt;' "$title"
  for item in "$@"; do printf '&lt;li&gt;%s&lt;/li&gt;' "$item"; done
  printf '&lt;/ul&gt;&lt;p&gt;(%s)&lt;/p&gt;</info></content></version>\n' "$tag"
  printf '  <version from="1.0.0.0" to="1.9.9.9"><content><info>Not for this version.</info></content></version>\n'
  printf ' </platform>\n</project>\n'
}

machine_notes() { # OUT: the server and its routes, in English and German
  MACHINE_NOTES=$1/notes
  sh "$ROOT/tests/releasenotes/notes-server.sh" start "$MACHINE_NOTES" >"$1/notes-server.out" 2>&1 || {
    cat "$1/notes-server.out"
    return 1
  }
  en=$(notes_xml en-US "What is new in Veltrana Orvane $OFFERED" "Faster screen updates over slow links" \
    "Sessions reconnect by themselves" "Fixes for multi-monitor setups")
  de=$(notes_xml de-DE "Neu in Veltrana Orvane $OFFERED" "Schnellere Bildübertragung bei langsamen Verbindungen" \
    "Sitzungen verbinden sich selbst neu" "Korrekturen für mehrere Bildschirme")
  python3 - "$MACHINE_NOTES/routes.json" "$PLATFORM" "$en" "$de" <<'EOF'
import json, os, sys
path, platform, en, de = sys.argv[1:5]
route = "/%s/updatenotes/%%s/%s.xml" % (platform, platform)
with open(path + ".partial", "w", encoding="utf-8") as out:
    json.dump({route % "en-US": {"body": en}, route % "de-DE": {"body": de}}, out, ensure_ascii=False)
os.replace(path + ".partial", path)
EOF
  NOTES_PORT=$(cat "$MACHINE_NOTES/port")
}

machine_start() { # PREFIX OUT; sets T_PREFIX: seconds for the prefix alone
  t0=$(now)
  # Its own display: the pictures show the windows over a plain desktop,
  # whatever display the caller has; MACHINE_WATCH=1 keeps the caller's.
  if [ "${MACHINE_WATCH:-0}" = 1 ] && [ -n "${DISPLAY:-}" ]; then
    wine_start "$1" || return 1
  else
    wine_start "$1" --own-display || return 1
    wine_desktop || return 1
  fi
  T_PREFIX=$(since "$t0")
  orvane=$(unixpath "$ORVANE_DIR") service=$(unixpath "$SERVICE_DIR")
  mkdir -p "$orvane" "$service"
  cp "$WIN_BUILD/updater/VRUpdate.exe" "$WIN_BUILD/testing/Elevator.exe" "$orvane/"
  # The service's client library needs a library of its vendor's, installed beside it.
  cp "$WIN_BUILD/testing/vsu-with-support/VSUAPI.dll" "$WIN_BUILD/testing/vsu-with-support/VSUClient.dll" \
    "$WIN_BUILD/testing/vsu-with-support/VSUSupport.dll" "$service/"
  # The outside installer runs the package that the service downloaded.
  printf '%s\\OrvaneSetup.exe\r\n' "$DOWNLOAD_DIR" >"$orvane/Elevator.run.txt"
  machine_notes "$2"
  esc() { echo "$1" | sed 's/\\/\\\\/g'; }
  cat >"$2/machine.reg" <<EOF
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Veltrana Inc.\\Veltrana Remote Server]
"VSU_NAME"="$PLATFORM"
"VSU_PRODUCT"="$PRODUCT"

[HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Veltrana Inc.\\Veltrana Software Updater]
"InstallPath"="$(esc "$SERVICE_DIR")"
"Version"="$INSTALLED"

[HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Veltrana Inc.\\Veltrana Software Updater\\Platforms\\$PLATFORM]
"PackagesGzURL"="http://127.0.0.1:$NOTES_PORT/packages/$PLATFORM/packages.gz"
"PackageInfoURL"="http://127.0.0.1:$NOTES_PORT/packages/$PLATFORM/info.xml"
"VDRSURL"="http://127.0.0.1:$NOTES_PORT/{PLATFORM}/updatenotes/{LAN}/{PLATFORM}.xml"
"RetryWait"=dword:000003e8

[HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VeltranaOrvane]
"DisplayName"="Veltrana Orvane"
"DisplayVersion"="$INSTALLED"
EOF
  wine regedit /S "$(winpath "$2/machine.reg")"
  # Orvane's main window: the updater runs only beside it.
  wine "$WIN_BUILD/testing/OrvaneWindow.exe" >/dev/null 2>&1 &
  machine_driver window:orvane:30 >/dev/null
}

machine_scenario() { # TEXT: scenario.txt of the service doubles (read afresh at every call)
  printf '%s\n' "$1" >"$(unixpath "$SERVICE_DIR")/scenario.txt"
}

machine_download_script() { # PIECES PAUSE-MS [BYTES]: the package in pieces, progress after each
  pieces=$1 pause=$2 total=${3:-$PACKAGE_SIZE}
  piece=$(((total + pieces - 1) / pieces))
  printf 'Download\tDownloadBegin\n'
  printf 'Download\tProductBegin\t%s\t%s\t%s\tOrvaneSetup.exe\t%s\t0\t%s\n' "$PLATFORM" "$PRODUCT" "$PACKAGE_SIZE" \
    "$OFFERED" "$PRODUCT"
  done_bytes=0
  while [ "$done_bytes" -lt "$total" ]; do
    n=$piece
    [ $((done_bytes + n)) -gt "$total" ] && n=$((total - done_bytes))
    printf 'Download\tSleep\t%s\n' "$pause"
    printf 'Download\tAppendFile\t%s\t%s\\OrvaneSetup.exe\t%s\n' "$(winpath "$PACKAGE")" "$DOWNLOAD_DIR" "$n"
    done_bytes=$((done_bytes + n))
    printf 'Download\tProductProgress\t%s\t%s\t%s\n' "$PLATFORM" "$PRODUCT" "$done_bytes"
  done
  printf 'Download\tProductEnd\t%s\t%s\t%s\n' "$PLATFORM" "$PRODUCT" "$PACKAGE_SIZE"
  printf 'Download\tDownloadEnd\n'
}

machine_query_script() { # DELAY-MS [VERSION]: the service finds the offered build after DELAY-MS
  printf 'Query\tQueryBegin\nQuery\tSleep\t%s\n' "$1"
  printf 'Query\tQueryProduct\t%s\t%s\t2\t%s\t%s\tVeltrana Orvane\n' "$PLATFORM" "$PRODUCT" "$PACKAGE_SIZE" "${2:-$OFFERED}"
  printf 'Query\tQueryEnd\n'
}

machine_updater() { # LOCALE
  LC_ALL=$1 wine "$ORVANE_DIR\\VRUpdate.exe" >/dev/null 2>&1 &
  UPDATER_PID=$!
}

machine_end_updater() { # waits up to 10 s for the updater to end, then ends it
  [ -n "$UPDATER_PID" ] || return 0
  for _ in $(seq 100); do kill -0 "$UPDATER_PID" 2>/dev/null || break; sleep 0.1; done
  kill "$UPDATER_PID" 2>/dev/null && echo "the updater was still running: ended" >&2
  wait "$UPDATER_PID" 2>/dev/null || true
  UPDATER_PID=""
}

machine_driver() { # STEP...
  wine "$WIN_BUILD/testing/UpdaterDriver.exe" "$@"
}

machine_stop() {
  [ -n "$MACHINE_NOTES" ] && sh "$ROOT/tests/releasenotes/notes-server.sh" stop "$MACHINE_NOTES" >/dev/null 2>&1
  MACHINE_NOTES=""
  wine_stop
  # An updater that wine_stop ended has a failing status: in a caller's trap
  # under set -e it would end the caller there, before its own clean-up.
  if [ -n "$UPDATER_PID" ]; then wait "$UPDATER_PID" 2>/dev/null || true; fi
  UPDATER_PID=""
  return 0
}
