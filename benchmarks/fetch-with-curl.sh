#!/bin/sh
# The yardstick for the downloader's figures: seconds curl takes to fetch URL
# into OUTFILE.
#   fetch-with-curl.sh URL OUTFILE
set -eu
[ $# -eq 2 ] || { echo "usage: $0 URL OUTFILE" >&2; exit 2; }
curl -sS --fail -o "$2" -w '%{time_total}\n' "$1"
