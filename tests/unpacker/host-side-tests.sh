#!/bin/sh
# Package head checks that need tools of the host: signing with osslsigncode,
# and links planted in the prefix from outside.
#   host-side-tests.sh WINE-RUN HEAD.exe VRPACK.exe WORKDIR
set -u
WINE_RUN=$1 HEAD=$2 VRPACK=$3 WORK=$4
SOURCE_DIR=$(cd "$(dirname "$0")/../.." && pwd)
PREFIX=${WINEPREFIX:-$(sed -n 's/^: "\${WINEPREFIX:=\(.*\)}"$/\1/p' "$WINE_RUN")}
TEMP_DIR=$PREFIX/drive_c/users/$(id -un)/Temp
LOG=$PREFIX/drive_c/windows/temp/unpack.log
failed=0 passed=0

winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
check() { # check NAME CONDITION...
  name=$1; shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name"; fi
}
has_log() { iconv -f UTF-16LE -t UTF-8 "$LOG" 2>/dev/null | tr -d '\r' | grep -q -- "$1"; }
batch_output_has() { tr -d '\r' < "$LOG.txt" 2>/dev/null | grep -qx -- "$1"; }
reset_head() { rm -rf "$LOG" "$LOG.txt" "$TEMP_DIR"/unpack "$TEMP_DIR"/unpack-*; }
# The folders of their own that the head made beside a left-over one are gone again.
no_fresh_folder_left() { test -z "$(ls -d "$TEMP_DIR"/unpack-* 2>/dev/null)"; }
run_package() { "$WINE_RUN" "$(winpath "$1")" >/dev/null 2>&1; }

rm -rf "$WORK" && mkdir -p "$WORK" && cd "$WORK" || exit 1
printf '@echo off\r\necho data is:\r\ntype data.bin\r\nexit /b 0\r\n' > run.bat
printf 'signed payload' > data.bin
"$WINE_RUN" "$(winpath "$VRPACK")" build --head "$(winpath "$HEAD")" -o "$(winpath "$WORK/pkg.exe")" \
  "$(winpath "$WORK/run.bat")" "$(winpath "$WORK/data.bin")" >/dev/null
check "vrpack.exe builds under Wine" test -s pkg.exe

# --- signed with a throw-away certificate --------------------------------
openssl req -x509 -newkey rsa:2048 -nodes -keyout sign.key -out sign.crt -days 2 -subj "/CN=VR Test Signing" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" >/dev/null 2>&1
osslsigncode sign -certs sign.crt -key sign.key -n "Veltrana Orvane" -h sha256 -in pkg.exe -out signed.exe >/dev/null
check "osslsigncode verifies the package" sh -c "osslsigncode verify -in signed.exe -CAfile sign.crt 2>&1 | grep -q 'Signature verification: ok'"
check "certificate table follows the trailer on a multiple of 8" python3 - pkg.exe signed.exe <<'PY'
import struct, sys
plain, signed = (open(p, "rb").read() for p in sys.argv[1:3])
pe = struct.unpack_from("<I", signed, 0x3C)[0]
opt = pe + 24
dd = opt + (112 if struct.unpack_from("<H", signed, opt)[0] == 0x20B else 96)
off, size = struct.unpack_from("<II", signed, dd + 4 * 8)
assert off == len(plain) and off % 8 == 0 and off + size == len(signed), (off, size, len(plain), len(signed))
PY
"$WINE_RUN" "$(winpath "$VRPACK")" list "$(winpath "$WORK/signed.exe")" > list.txt 2>&1
check "vrpack list reads the signed package" grep -q "certificate table: [1-9]" list.txt
reset_head
run_package "$WORK/signed.exe"
check "signed package: Sign Size logged" has_log 'Sign Size:[1-9]'
check "signed package: both files extracted" has_log 'UnPack total 2 files.'
check "signed package: run.bat saw the data" batch_output_has 'signed payload'
mkdir -p out && "$WINE_RUN" "$(winpath "$VRPACK")" extract "$(winpath "$WORK/signed.exe")" "$(winpath "$WORK/out")" >/dev/null 2>&1
check "vrpack extract of the signed package is exact" cmp -s out/data.bin data.bin

# --- a left-over extraction folder that is a link ---------------------------
reset_head
mkdir -p victim && echo "precious" > victim/victim.txt
ln -s "$WORK/victim" "$TEMP_DIR/unpack"
run_package "$WORK/pkg.exe"
check "link left-over: the target keeps its file" grep -qx precious victim/victim.txt
check "link left-over: nothing written through the link" test ! -e victim/run.bat -a ! -e victim/data.bin
# (Win32 cannot remove a Unix link under Wine; on Windows the link goes.)
check "link left-over: not used, and logged" has_log 'unpack could not be removed completely: extracting into'
check "link left-over: the package ran from a folder of its own" batch_output_has 'signed payload'
check "link left-over: that folder removed" no_fresh_folder_left
rm -f "$TEMP_DIR/unpack"

# --- a folder link inside a left-over folder --------------------------------
# (Wine shows a Unix link to a file as that file itself, with no reparse
# point, so only folder links can be planted faithfully from this side.)
reset_head
mkdir -p "$TEMP_DIR/unpack" victimdir && echo "kept too" > victimdir/inner.txt
ln -s "$WORK/victimdir" "$TEMP_DIR/unpack/dir-link"
run_package "$WORK/pkg.exe"
check "folder link inside: target folder kept" grep -qx "kept too" victimdir/inner.txt
check "folder link inside: nothing written into the target" test ! -e victimdir/run.bat -a ! -e victimdir/data.bin
check "folder link inside: the package still ran" batch_output_has 'signed payload'
check "folder link inside: its own folder removed" no_fresh_folder_left
rm -rf "$TEMP_DIR/unpack"

# --- no room for the extraction thread --------------------------------------
# The head runs where no thread can be made (testing/NoThreads.c), so its
# CreateThread fails as it does on a system that has no room for one.
# The PE header's machine field: 014c for a 32-bit head.
pe_machine() { od -An -tx2 -j$(($(od -An -tu4 -j60 -N4 "$1") + 4)) -N2 "$1" | tr -d ' '; }
if [ "$(pe_machine "$HEAD")" = 014c ]; then
  # Here a 32-bit program runs inside qemu-i386, which needs threads of its own to start.
  echo "SKIPPED: no room for a thread, for the 32-bit head (its emulator cannot start without threads)"
elif cc -O2 -o no-threads "$SOURCE_DIR/testing/NoThreads.c" 2>/dev/null; then
  reset_head
  mkdir -p "$TEMP_DIR/unpack" && printf 'left over' > "$TEMP_DIR/unpack/left-over.txt"
  timeout 120 ./no-threads "$WINE_RUN" "$(winpath "$WORK/pkg.exe")" >/dev/null 2>&1
  check "no thread: the failing call and its error logged" has_log '\[CUnPack::Run\] CreateThread fail, error [1-9][0-9]*  Err:[1-9]'
  check "no thread: run.bat not started, and logged" has_log 'execute skipped: the extraction did not start'
  check "no thread: the command interpreter never ran" test ! -e "$LOG.txt"
  check "no thread: nothing extracted, nothing touched" sh -c "test \"\$(ls '$TEMP_DIR/unpack')\" = left-over.txt"
  rm -rf "$TEMP_DIR/unpack"
else
  echo "SKIPPED: no C compiler here for the thread-less launcher"
fi

echo "host-side: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
