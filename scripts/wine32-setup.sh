#!/bin/sh
# Installs the route that runs the 32-bit build here: Debian's 32-bit Wine of
# the installed 64-bit Wine's version, unpacked into a private folder, its
# loader run under qemu-i386 (this kernel runs no 32-bit code itself). The
# machine's package state is never touched. Quick when the route is there.
#
#   sh scripts/wine32-setup.sh          prints the route's folder when done
#
# The folder (VR_WINE32_DIR, default ~/.cache/vr-wine32) then holds
#   bin/wine, bin/wineserver   front ends: 64-bit Wine that starts 32-bit
#                              programs through the route
#   root/                      the unpacked i386 packages
set -eu
SRC=$(cd "$(dirname "$0")" && pwd)
DIR=${VR_WINE32_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/vr-wine32}
# Raise when the steps below change: a route made by older steps is made anew.
STEPS=2

fail() { echo "wine32-setup: $*" >&2; exit 1; }

WINE_VERSION=$(dpkg-query -W -f='${Version}' wine64 2>/dev/null) || fail "wine64 is not installed (run scripts/setup.sh)"
STAMP="steps $STEPS, wine $WINE_VERSION"
if [ "$(cat "$DIR/ready" 2>/dev/null)" = "$STAMP" ]; then
  echo "$DIR"
  exit 0
fi

mkdir -p "$(dirname "$DIR")"
# One set-up at a time; a second caller waits and then finds the route made.
exec 8>"$DIR.lock"
flock 8
if [ "$(cat "$DIR/ready" 2>/dev/null)" = "$STAMP" ]; then
  echo "$DIR"
  exit 0
fi

started=$(date +%s)
WORK="$DIR.new"
rm -rf "$WORK"
mkdir -p "$WORK/apt/state/lists/partial" "$WORK/apt/cache/archives/partial" "$WORK/apt/sources.d" \
  "$WORK/debs" "$WORK/root" "$WORK/bin"
echo "wine32-setup: making the 32-bit Wine route in $DIR (once; about a minute)" >&2

# 1. A private apt: its own sources, state and cache; a copy of the machine's
#    package list, so only what the machine lacks is fetched.
ARCHIVE=http://deb.debian.org/debian
SECURITY=http://deb.debian.org/debian-security
KEYRING=/usr/share/keyrings/debian-archive-keyring.gpg
[ -f "$KEYRING" ] || fail "no Debian archive keyring at $KEYRING"
cat >"$WORK/apt/sources.list" <<EOF
deb [signed-by=$KEYRING] $ARCHIVE bookworm main
deb [signed-by=$KEYRING] $ARCHIVE bookworm-updates main
deb [signed-by=$KEYRING] $ARCHIVE bookworm-backports main
deb [signed-by=$KEYRING] $SECURITY bookworm-security main
EOF
cp /var/lib/dpkg/status "$WORK/apt/status"
cat >"$WORK/apt/apt.conf" <<EOF
APT::Architectures { "amd64"; "i386"; };
APT::Architecture "amd64";
Dir::Etc::sourcelist "$WORK/apt/sources.list";
Dir::Etc::sourceparts "$WORK/apt/sources.d";
Dir::State "$WORK/apt/state";
Dir::State::status "$WORK/apt/status";
Dir::Cache "$WORK/apt/cache";
Acquire::Languages "none";
EOF
export APT_CONFIG="$WORK/apt/apt.conf"
log="$WORK/apt.log"
step() { # step WHAT COMMAND...: runs it, its output in the log; stops with WHAT and the log's end
  what=$1
  shift
  if ! "$@" >>"$log" 2>&1; then
    tail -n 20 "$log" >&2
    fail "$what failed (the whole output: $log)"
  fi
}
apt_update() { apt-get update -q --error-on=any; }
step "apt-get update (private sources of bookworm, bookworm-backports and security)" apt_update

# 2. The i386 Wine of exactly the installed version, with the X libraries its
#    libwine only recommends; every package it needs that the machine lacks.
X_LIBS="libxrender1 libxrandr2 libxi6 libxcursor1 libxfixes3 libxinerama1 libxcomposite1 libxxf86vm1"
want="wine32:i386=$WINE_VERSION libwine:i386=$WINE_VERSION"
for x in $X_LIBS; do want="$want $x:i386"; done
# shellcheck disable=SC2086
apt-get install -s -q --no-install-recommends $want >"$WORK/plan.txt" 2>>"$log" || {
  tail -n 20 "$log" >&2; cat "$WORK/plan.txt" >&2
  fail "apt cannot resolve 32-bit Wine $WINE_VERSION (is that version still in the archive?)"
}
# "Inst NAME [OLD] (VERSION SUITES [ARCH])" -> NAME:ARCH=VERSION
sed -n -E 's/^Inst ([^ ]+) (\[[^]]*\] )?\(([^ ]+) .*\[([a-z0-9]+)\]\).*/\1:\4=\3/p' "$WORK/plan.txt" \
  | sed -E 's/^([^:]+):[a-z0-9]+:([a-z0-9]+)=/\1:\2=/' | grep ':i386=' >"$WORK/packages.txt" || true
# (The plan also upgrades 64-bit packages that must match their i386 twins on
# a real multiarch system; the private root needs only the i386 ones.)
[ -s "$WORK/packages.txt" ] || { cat "$WORK/plan.txt" >&2; fail "apt planned no packages for 32-bit Wine"; }

# 3. qemu-i386 from bookworm-backports: bookworm's own qemu is far slower to
#    start each 32-bit Wine process (README, "Measured times").
QEMU_PKG=$(apt-cache -q policy qemu-user 2>>"$log" | sed -n -E 's/^ +([^ ]*bpo[^ ]*) [0-9]+$/\1/p' | head -n 1)
[ -n "$QEMU_PKG" ] || QEMU_PKG=$(apt-cache -q madison qemu-user 2>>"$log" | awk '/backports/ {print $3; exit}')
[ -n "$QEMU_PKG" ] || fail "no qemu-user in bookworm-backports"
echo "qemu-user:amd64=$QEMU_PKG" >>"$WORK/packages.txt"

download() { cd "$WORK/debs" && xargs apt-get download -q <"$WORK/packages.txt"; }
step "downloading $(wc -l <"$WORK/packages.txt") packages" download
for deb in "$WORK"/debs/*.deb; do
  case "$deb" in
    */qemu-user_*) mkdir -p "$WORK/qemu" && dpkg-deb -x "$deb" "$WORK/qemu" ;;
    *) dpkg-deb -x "$deb" "$WORK/root" ;;
  esac || fail "unpacking $deb failed"
done
QEMU=$(find "$WORK/qemu" -path '*bin/qemu-i386*' -type f | head -n 1)
[ -n "$QEMU" ] || fail "the qemu-user package holds no qemu-i386"
"$QEMU" --version | grep -q -E 'version ([89]|[1-9][0-9])\.' || fail "$QEMU is too old: $("$QEMU" --version | head -n 1)"
mv "$QEMU" "$WORK/bin/qemu-i386"
download_size=$(du -sb "$WORK/debs" | cut -f1)
rm -rf "$WORK/debs" "$WORK/qemu" "$WORK/apt"

ROOT="$WORK/root"
LOADER_DIR="$ROOT/usr/lib/wine"
[ -x "$LOADER_DIR/wine" ] || fail "the i386 packages hold no usr/lib/wine/wine"

# 4. What the packages' install scripts would have done: the builtin zlib,
#    and a library cache for the private root (qemu's -L does not redirect
#    stat, so the 32-bit loader finds FreeType and the X libraries only
#    through the cache).
ZLIB=/usr/i686-w64-mingw32/lib/zlib1.dll
[ -f "$ZLIB" ] || fail "no $ZLIB (the package libz-mingw-w64, which wine pulls in)"
{
  head -c 64 "$ZLIB"
  printf 'Wine builtin DLL'
  head -c 16 /dev/zero
  tail -c +97 "$ZLIB"
} >"$ROOT/usr/lib/i386-linux-gnu/wine/i386-windows/zlib1.dll"
printf 'include /etc/ld.so.conf.d/*.conf\n' >"$ROOT/etc/ld.so.conf"
/sbin/ldconfig -r "$ROOT" || fail "ldconfig for $ROOT failed"

# 5. The 64-bit half beside the 32-bit loader, so that each finds the other.
cp /usr/lib/wine/wine64 "$LOADER_DIR/wine64"
cp /usr/lib/wine/wineserver64 "$LOADER_DIR/wineserver"
mkdir -p "$ROOT/usr/lib/x86_64-linux-gnu"
ln -sfn /usr/lib/x86_64-linux-gnu/wine "$ROOT/usr/lib/x86_64-linux-gnu/wine"

# 6. qemu leaves a signal's trap number at -1, which Wine's 32-bit fault
#    handling cannot read: a small preloaded library fills it in. The 32-bit
#    loader reads the root's ld.so.preload; 64-bit programs never see it.
#    Built without the i386 C headers, against the root's libc.
gcc -m32 -O2 -shared -fPIC -nostdlib -o "$ROOT/usr/lib/i386-linux-gnu/vr-trapno.so" \
  "$SRC/wine32-trapno.c" "$ROOT/lib/i386-linux-gnu/libc.so.6" 2>>"$log" \
  || { tail -n 20 "$log" >&2; fail "building the trap-number shim failed"; }
echo /usr/lib/i386-linux-gnu/vr-trapno.so >"$ROOT/etc/ld.so.preload"

# Wine starts a 32-bit program as "<loader dir>/wine-preloader <loader dir>/wine ARGS".
cat >"$LOADER_DIR/wine-preloader" <<EOF
#!/bin/sh
exec "$DIR/bin/qemu-i386" -L "$DIR/root" "\$@"
EOF
chmod +x "$LOADER_DIR/wine-preloader"

# The front ends the scripts put first on PATH.
cat >"$WORK/bin/wine" <<EOF
#!/bin/sh
# 64-bit Wine whose 32-bit programs run through qemu-i386.
export WINELOADER="$DIR/root/usr/lib/wine/wine64"
exec "\$WINELOADER" "\$@"
EOF
cat >"$WORK/bin/wineserver" <<EOF
#!/bin/sh
exec "$DIR/root/usr/lib/wine/wineserver" "\$@"
EOF
chmod +x "$WORK/bin/wine" "$WORK/bin/wineserver"

rm -rf "$DIR"
mv "$WORK" "$DIR"
echo "$STAMP" >"$DIR/ready"
echo "wine32-setup: done in $(($(date +%s) - started)) s; downloaded $((download_size / 1048576)) MB, $(du -sm "$DIR" | cut -f1) MB on disk" >&2
echo "$DIR"
