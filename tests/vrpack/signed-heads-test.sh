#!/bin/sh
# Packages on every head we build (32-bit PE32 and 64-bit PE32+), signed
# afterwards, still list and extract exactly with the host's vrpack.
#   signed-heads-test.sh VRPACK WORKDIR HEAD...
set -u
VRPACK=$1 WORK=$2; shift 2
failed=0 passed=0
check() { name=$1; shift; if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $name"; fi; }
magic() { python3 -c "import struct,sys; d=open(sys.argv[1],'rb').read(); print(hex(struct.unpack_from('<H', d, struct.unpack_from('<I', d, 0x3C)[0] + 24)[0]))" "$1"; }

rm -rf "$WORK" && mkdir -p "$WORK/in" && cd "$WORK" || exit 1
printf '@echo off\r\nexit /b 0\r\n' > in/run.bat
head -c 5000 /dev/urandom > in/data.bin
: > in/empty.txt
openssl req -x509 -newkey rsa:2048 -nodes -keyout sign.key -out sign.crt -days 2 -subj "/CN=VR Test Signing" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" >/dev/null 2>&1
n=0
for head in "$@"; do
  n=$((n + 1)); m=$(magic "$head")
  "$VRPACK" build --head "$head" -o "pkg$n.exe" in/run.bat in/data.bin in/empty.txt >/dev/null
  check "head $m: verify of the unsigned package succeeds" sh -c "'$VRPACK' verify pkg$n.exe >/dev/null"
  osslsigncode sign -certs sign.crt -key sign.key -n "Veltrana Orvane" -h sha256 -in "pkg$n.exe" -out "signed$n.exe" >/dev/null
  check "head $m: verify --signed of the signed package succeeds" sh -c "'$VRPACK' verify --signed signed$n.exe >/dev/null"
  check "head $m: verify --signed of the unsigned package fails" sh -c "! '$VRPACK' verify --signed pkg$n.exe 2>/dev/null"
  cp "signed$n.exe" "appended$n.exe" && printf 'appended after signing' >> "appended$n.exe"
  check "head $m: verify of a package appended to after signing fails" sh -c "'$VRPACK' verify appended$n.exe 2>&1 | grep -q 'appended after signing'"
  "$VRPACK" list "signed$n.exe" > "list$n.txt" 2>&1
  check "head $m: list of the signed package succeeds" test $? -eq 0
  check "head $m: certificate table found" grep -q "certificate table: [1-9]" "list$n.txt"
  check "head $m: three records" grep -q "^record 3 at offset" "list$n.txt"
  "$VRPACK" extract "signed$n.exe" "out$n" >/dev/null 2>&1
  check "head $m: extracted exactly" sh -c "cmp -s in/data.bin out$n/data.bin && cmp -s in/run.bat out$n/run.bat && test -f out$n/empty.txt"
done
echo "signed heads: $passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$n" -gt 0 ]
