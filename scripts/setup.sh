#!/bin/sh
# Installs the Debian packages the project needs; quick when they are there.
set -e
PACKAGES="cmake ninja-build g++ googletest clang-format clang libclang-rt-14-dev
g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix mingw-w64-tools
wine wine64 xvfb xdotool xcompmgr x11-utils imagemagick fonts-liberation fonts-wqy-microhei
fonts-noto-cjk fonts-ipafont-gothic
osslsigncode openssl ca-certificates python3 curl ccache nginx tinyproxy libxml2-dev"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "setup: installing$missing"
SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q >/dev/null
# shellcheck disable=SC2086
$SUDO apt-get install -y -q --no-install-recommends $missing >/dev/null
