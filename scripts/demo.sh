#!/bin/sh
# The main job, for now: builds a sample installer package with vrpack,
# runs it under Wine as Windows would, and shows what it did.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
sh scripts/setup.sh
. scripts/wine-env.sh
OUT=$ROOT/out/demo

cmake --preset host >/dev/null && cmake --build build/host -j "$(nproc)" --target vrpack >/dev/null
cmake --preset windows-x64 >/dev/null && cmake --build build/windows-x64 -j "$(nproc)" --target VRUnPackFile >/dev/null

rm -rf "$OUT/files" "$OUT/OrvaneSetup.exe"
mkdir -p "$OUT/files"
printf '@echo off\r\necho Installing Veltrana Orvane from %%CD%%\r\necho Files in the package:\r\ndir /b\r\ntype setup.ini\r\necho Installation finished.\r\nexit /b 0\r\n' > "$OUT/files/run.bat"
printf '[Setup]\r\nProduct=Veltrana Orvane\r\nVersion=2.1.0.0\r\n' > "$OUT/files/setup.ini"
head -c 200000 /dev/urandom > "$OUT/files/OrvaneInstaller.bin"
printf 'version check stand-in\r\n' > "$OUT/files/VersionCheck.txt"

echo "== vrpack build"
build/host/tools/vrpack/vrpack build --head build/windows-x64/unpacker/VRUnPackFile.exe -o "$OUT/OrvaneSetup.exe" \
  "$OUT/files/OrvaneInstaller.bin" "$OUT/files/setup.ini" "$OUT/files/run.bat" "$OUT/files/VersionCheck.txt"
echo "== vrpack list"
build/host/tools/vrpack/vrpack list "$OUT/OrvaneSetup.exe"

echo "== running the package under Wine (prefix $OUT/prefix)"
trap wine_stop EXIT INT TERM
wine_start "$OUT/prefix"
wine "$(printf 'Z:%s' "$OUT/OrvaneSetup.exe" | tr / '\\')" || true
echo "== unpack.log"
iconv -f UTF-16LE -t UTF-8 "$WINEPREFIX/drive_c/windows/temp/unpack.log" | tr -d '\r' | tee "$OUT/unpack.log.utf8.txt"
echo "== output of run.bat (unpack.log.txt)"
tr -d '\r' < "$WINEPREFIX/drive_c/windows/temp/unpack.log.txt"
echo "== extraction folder afterwards"
ls -la "$WINEPREFIX/drive_c/users/$(id -un)/Temp/unpack" 2>/dev/null || echo "(removed)"
