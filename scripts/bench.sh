#!/bin/sh
# Benchmarks of the package head, vrpack, the release notes and the updater's
# frames; prints a table of figures.
# Builds the host and windows-x64 presets when needed, runs the Windows
# programs under Wine in a prefix of their own, works in build/bench and
# removes its big files (and the prefix) at the end.
# Every timing: median of $RUNS runs, warm page cache, a sync before each run
# that is not part of the timing.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
sh scripts/setup.sh
. scripts/wine-env.sh

RUNS=3
HOST=$ROOT/build/host
WIN=$ROOT/build/windows-x64
WORK=$ROOT/build/bench
PREFIX=$WIN/bench-prefix
PAYLOAD_BYTES=268435456 # 256 MiB: one large file and SMALL_FILES small ones
SMALL_FILES=1000

for preset in host windows-x64; do
  [ -f "build/$preset/CMakeCache.txt" ] || cmake --preset "$preset" >/dev/null
done
cmake --build "$HOST" --target vrpack >/dev/null
cmake --build "$WIN" --target VRUnPackFile UnpackBench PieceCopy PeakMemory ReleaseNoteBench DownloadBench >/dev/null
VRPACK=$HOST/tools/vrpack/vrpack
HEAD=$WIN/unpacker/VRUnPackFile.exe
BENCH=$WIN/benchmarks

NOTES_DIR=$WORK/notes-server
cleanup() {
  sh tests/releasenotes/notes-server.sh stop "$NOTES_DIR" >/dev/null 2>&1 || true
  wine_stop
  rm -rf "$PREFIX" "$WORK/payload" "$WORK/copy" "$WORK/memory" "$WORK"/*.exe "$WORK"/*.txt.tmp
}
trap cleanup EXIT
trap 'exit 130' INT TERM

rm -rf "$WORK" && mkdir -p "$WORK"
LOG=$PREFIX/drive_c/windows/temp/unpack.log

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.6f", b - a }'; }
median() { printf '%s\n' "$@" | sort -g | sed -n "$((($# + 1) / 2))p"; }
field() { printf '%s\n' "$2" | tr ' ' '\n' | sed -n "s/^$1=//p"; }
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
calc() { awk "BEGIN { printf \"$1\", $2 }"; }
mbps() { calc '%.1f' "$1 / $2 / 1e6"; }
have_time() { [ -x /usr/bin/time ]; }
# peak_rss_kb COMMAND...: runs it under /usr/bin/time -v, leaves the peak in $RSS_KB
peak_rss_kb() {
  /usr/bin/time -v -o "$WORK/time.txt.tmp" "$@"
  RSS_KB=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$WORK/time.txt.tmp")
}
fail() {
  echo "bench: $*" >&2
  exit 1
}

echo "== payload: $PAYLOAD_BYTES bytes, 1 large file + $SMALL_FILES small files"
python3 - "$WORK/payload" "$PAYLOAD_BYTES" "$SMALL_FILES" <<'PY'
import os, random, sys
root, total, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
os.makedirs(root)
rng = random.Random(1024)
sizes = [rng.randint(40 * 1024, 72 * 1024 - 1) for _ in range(count)]  # about 56 KiB each
for i, size in enumerate(sizes):
    with open(os.path.join(root, "small%04d.dat" % i), "wb") as f:
        f.write(os.urandom(size))
left = total - sum(sizes)
with open(os.path.join(root, "large.bin"), "wb") as f:
    while left > 0:
        f.write(os.urandom(min(left, 8 << 20)))
        left -= 8 << 20
PY
FILES=$((SMALL_FILES + 1))
LARGE_BYTES=$(stat -c %s "$WORK/payload/large.bin")
set -- "$WORK/payload"/*

echo "== vrpack build and cp (host, native)"
VRPACK_RSS="not measured: /usr/bin/time is missing (Debian package 'time')"
vrpack_times="" cp_times=""
for _ in $(seq "$RUNS"); do
  rm -f "$WORK/package.exe" && sync
  start=$(now)
  if have_time; then
    peak_rss_kb "$VRPACK" build --head "$HEAD" -o "$WORK/package.exe" "$@" >/dev/null
    VRPACK_RSS="$((RSS_KB / 1024)) MiB"
  else
    "$VRPACK" build --head "$HEAD" -o "$WORK/package.exe" "$@" >/dev/null
  fi
  vrpack_times="$vrpack_times $(since "$start")"

  rm -rf "$WORK/copy" && sync
  start=$(now)
  cp -r "$WORK/payload" "$WORK/copy"
  cp_times="$cp_times $(since "$start")"
done
# shellcheck disable=SC2086
VRPACK_S=$(median $vrpack_times)
# shellcheck disable=SC2086
CP_S=$(median $cp_times)
[ "$(find "$WORK/copy" -type f | wc -l)" -eq "$FILES" ] || fail "cp did not copy every file"
rm -rf "$WORK/copy"
PACKAGE_BYTES=$(stat -c %s "$WORK/package.exe")

echo "== Wine prefix"
wine_start "$PREFIX"
PACKAGE_WIN=$(winpath "$WORK/package.exe")
cat "$WORK/package.exe" >/dev/null

whole() { [ "$(field files "$1")" -eq "$FILES" ] && [ "$(field bytes "$1")" -eq "$PAYLOAD_BYTES" ]; }

echo "== extraction: head (UnpackBench) and 1024-byte piece copy (PieceCopy), alternating"
head_times="" piece_times="" head_delete="" piece_delete=""
walk_times="" log_times="" format_times="" stamp_times="" debug_times="" append_times=""
for _ in $(seq "$RUNS"); do
  rm -f "$LOG" && sync
  out=$(wine "$BENCH/UnpackBench.exe" "$PACKAGE_WIN" | tr -d '\r')
  echo "   head:  $out"
  whole "$out" || fail "the head did not extract the whole payload"
  lines=$(iconv -f UTF-16LE -t UTF-8 "$LOG" | grep -c 'UnPack \(file name\|count\):' || true)
  [ "$lines" -eq $((2 * FILES)) ] || fail "unpack.log has $lines file lines, not $((2 * FILES))"
  head_times="$head_times $(field extract_seconds "$out")"
  head_delete="$head_delete $(field delete_seconds "$out")"

  sync
  out=$(wine "$BENCH/PieceCopy.exe" "$PACKAGE_WIN" | tr -d '\r')
  echo "   piece: $out"
  whole "$out" || fail "PieceCopy did not copy the whole payload"
  piece_times="$piece_times $(field copy_seconds "$out")"
  piece_delete="$piece_delete $(field delete_seconds "$out")"

  rm -f "$LOG" && sync
  out=$(wine "$BENCH/UnpackBench.exe" --parts "$PACKAGE_WIN" | tr -d '\r')
  echo "   parts: $out"
  walk_times="$walk_times $(field walk_seconds "$out")"
  log_times="$log_times $(field log_seconds "$out")"
  format_times="$format_times $(field format_seconds "$out")"
  stamp_times="$stamp_times $(field stamp_seconds "$out")"
  debug_times="$debug_times $(field debug_string_seconds "$out")"
  append_times="$append_times $(field append_seconds "$out")"
done
rm -f "$LOG"
# shellcheck disable=SC2086
HEAD_S=$(median $head_times)
# shellcheck disable=SC2086
PIECE_S=$(median $piece_times)
# shellcheck disable=SC2086
HEAD_DEL_S=$(median $head_delete)
# shellcheck disable=SC2086
PIECE_DEL_S=$(median $piece_delete)
# shellcheck disable=SC2086
WALK_S=$(median $walk_times)
# shellcheck disable=SC2086
LOG_S=$(median $log_times)
# shellcheck disable=SC2086
FORMAT_S=$(median $format_times)
# shellcheck disable=SC2086
STAMP_S=$(median $stamp_times)
# shellcheck disable=SC2086
DEBUG_S=$(median $debug_times)
# shellcheck disable=SC2086
APPEND_S=$(median $append_times)

echo "== peak memory of the head run as a package"
mkdir -p "$WORK/memory"
printf '@echo off\r\nexit /b 0\r\n' >"$WORK/memory/run.bat"
head -c $((16 << 20)) /dev/urandom >"$WORK/memory/data16m.bin"
head -c $((1 << 30)) /dev/urandom >"$WORK/memory/data1g.bin"
"$VRPACK" build --head "$HEAD" -o "$WORK/pkg16m.exe" "$WORK/memory/run.bat" "$WORK/memory/data16m.bin" >/dev/null
VRPACK_RSS_1G="not measured"
if have_time; then
  peak_rss_kb "$VRPACK" build --head "$HEAD" -o "$WORK/pkg1g.exe" "$WORK/memory/run.bat" "$WORK/memory/data1g.bin" \
    >/dev/null
  VRPACK_RSS_1G="$((RSS_KB / 1024)) MiB"
else
  "$VRPACK" build --head "$HEAD" -o "$WORK/pkg1g.exe" "$WORK/memory/run.bat" "$WORK/memory/data1g.bin" >/dev/null
fi
rm -rf "$WORK/memory"
# peak_memory SIZE: runs pkgSIZE.exe, leaves its figures in $MEM_WS and $MEM_PF (MiB), their source in $MEM_HOW
peak_memory() {
  rm -f "$LOG" "$LOG.txt" && sync
  out=$(wine "$BENCH/PeakMemory.exe" "$(winpath "$WORK/pkg$1.exe")" | tr -d '\r')
  echo "   $1: $out"
  iconv -f UTF-16LE -t UTF-8 "$LOG" | grep -q 'UnPack total 2 files\.' || fail "the $1 package was not extracted"
  iconv -f UTF-16LE -t UTF-8 "$LOG" | grep -q 'execute done code:0' || fail "run.bat of the $1 package failed"
  if [ "$(field after_exit "$out")" = 1 ]; then
    MEM_WS=$(field peak_working_set_mb "$out") MEM_PF=$(field peak_pagefile_mb "$out") MEM_HOW="after the end"
  else
    MEM_WS=$(field sampled_working_set_mb "$out") MEM_PF=$(field sampled_pagefile_mb "$out")
    MEM_HOW="sampled every 5 ms: nothing after the end"
  fi
  rm -f "$WORK/pkg$1.exe"
}
peak_memory 16m
WS_16M=$MEM_WS PF_16M=$MEM_PF HOW_16M=$MEM_HOW
peak_memory 1g
WS_1G=$MEM_WS PF_1G=$MEM_PF HOW_1G=$MEM_HOW
rm -f "$LOG" "$LOG.txt"
echo "== release notes: BuildReleaseNoteText on a 5 MB release-notes XML"
NOTES=$(wine "$BENCH/ReleaseNoteBench.exe" | tr -d '\r')

echo "== release notes: CSimpleDownloader and curl fetching the same 50 MB body on loopback, alternating"
BODY_BYTES=52428800
sh tests/releasenotes/notes-server.sh start "$NOTES_DIR" >/dev/null
printf '{"/big": {"body_size": %s}}' "$BODY_BYTES" >"$NOTES_DIR/routes.json.tmp"
mv "$NOTES_DIR/routes.json.tmp" "$NOTES_DIR/routes.json"
BIG_URL="http://127.0.0.1:$(cat "$NOTES_DIR/port")/big"
dl_times="" curl_times=""
for _ in $(seq "$RUNS"); do
  rm -f "$WORK/big.curl" && sync
  curl_times="$curl_times $(sh benchmarks/fetch-with-curl.sh "$BIG_URL" "$WORK/big.curl")"
  [ "$(stat -c %s "$WORK/big.curl")" -eq "$BODY_BYTES" ] || fail "curl did not fetch the whole body"
  rm -f "$WORK/big.dl" "$BENCH/Update.log" && sync
  out=$(wine "$BENCH/DownloadBench.exe" "$BIG_URL" "$(winpath "$WORK/big.dl")" | tr -d '\r')
  echo "   downloader: $out"
  [ "$(field bytes "$out")" -eq "$BODY_BYTES" ] || fail "the downloader did not fetch the whole body"
  dl_times="$dl_times $(field seconds "$out")"
done
DL_LOG_LINES=$(iconv -f UTF-16LE -t UTF-8 "$BENCH/Update.log" | grep -c 'StatusCallback' || true)
rm -f "$WORK/big.curl" "$WORK/big.dl" "$BENCH/Update.log"
sh tests/releasenotes/notes-server.sh stop "$NOTES_DIR" >/dev/null
# shellcheck disable=SC2086
DL_S=$(median $dl_times)
# shellcheck disable=SC2086
CURL_S=$(median $curl_times)
wine_stop

echo "== frames: Render() of the largest frame, and VRUpdate.exe's start to its first frame"
FRAMES=$(sh benchmarks/frames-bench.sh "$WIN" "$WORK/frames" "$RUNS")

echo "== new version: from the service's answer to the new-version frame, notes of 50 KB and 5 MB"
NEWVERSION=$(sh benchmarks/new-version-bench.sh "$WIN" "$WORK/new-version" "$RUNS")

row() { printf '%-58s %10s %10s %8s\n' "$@" | sed 's/ *$//'; }
LINES=$((2 * FILES))
per_line() { calc '%.0f' "$1 / $LINES * 1e6"; }
{
  echo
  echo "Figures: payload $PAYLOAD_BYTES bytes in $FILES files (one of $LARGE_BYTES bytes, $SMALL_FILES of 40-72 KiB),"
  echo "package $PACKAGE_BYTES bytes. Median of $RUNS runs, warm cache; sync excluded from every timing (one sync"
  echo "before each run, untimed). MB = 10^6 bytes; the Wine figures are timed inside the programs (QPC)."
  echo
  echo "1. Extraction"
  row "what" "seconds" "MB/s" "ratio"
  row "head: CUnPack::Run on the package (Wine)" "$HEAD_S" "$(mbps $PAYLOAD_BYTES "$HEAD_S")" ""
  row "(a) cp -r of the payload folder (Linux)" "$CP_S" "$(mbps $PAYLOAD_BYTES "$CP_S")" ""
  row "(b) ReadFile/WriteFile in 1024-byte pieces (Wine)" "$PIECE_S" "$(mbps $PAYLOAD_BYTES "$PIECE_S")" ""
  row "head / (a)" "" "" "$(calc '%.2f' "$HEAD_S / $CP_S")"
  row "head / (b)  (target: at most 1.10)" "" "" "$(calc '%.2f' "$HEAD_S / $PIECE_S")"
  row "head - (b)" "$(calc '%.6f' "$HEAD_S - $PIECE_S")" "" ""
  echo "What the head does besides the copy, measured on its own (UnpackBench --parts):"
  row "  record walk with name conversion and checks" "$WALK_S" "" ""
  row "  $LINES unpack.log lines (CUtility::Log)" "$LOG_S" "" ""
  row "  the steps of those lines, done alone:" "seconds" "us/line" ""
  row "    open + append + close of the log file" "$APPEND_S" "$(per_line "$APPEND_S")" ""
  row "    OutputDebugStringW" "$DEBUG_S" "$(per_line "$DEBUG_S")" ""
  row "    time stamp (time, localtime, wcsftime)" "$STAMP_S" "$(per_line "$STAMP_S")" ""
  row "    formatting (_snwprintf)" "$FORMAT_S" "$(per_line "$FORMAT_S")" ""
  row "(b) + walk + log lines, against head" "$(calc '%.6f' "$PIECE_S + $WALK_S + $LOG_S")" "" \
    "$(calc '%.2f' "$HEAD_S / ($PIECE_S + $WALK_S + $LOG_S)")"
  row "DeleteFolder after the head" "$HEAD_DEL_S" "" ""
  row "deleting the files of (b)" "$PIECE_DEL_S" "" ""
  echo
  echo "2. Peak memory of VRUnPackFile.exe run as a package with a run.bat that exits 0 (Wine, GetProcessMemoryInfo;"
  echo "   MiB; WS = PeakWorkingSetSize, pagefile = PeakPagefileUsage)"
  row "package" "WS" "pagefile" "ratio"
  row "16 MiB payload ($HOW_16M)" "$WS_16M" "$PF_16M" ""
  row "1 GiB payload ($HOW_1G)" "$WS_1G" "$PF_1G" ""
  row "1 GiB / 16 MiB (working set)" "" "" "$(calc '%.2f' "$WS_1G / $WS_16M")"
  echo
  echo "3. vrpack build (host, native) of the same payload"
  row "what" "seconds" "MB/s" "ratio"
  row "vrpack build -o package.exe (all $FILES files)" "$VRPACK_S" "$(mbps $PAYLOAD_BYTES "$VRPACK_S")" ""
  row "cp -r of the same files" "$CP_S" "$(mbps $PAYLOAD_BYTES "$CP_S")" ""
  row "vrpack / cp  (target: at most 1.5)" "" "" "$(calc '%.2f' "$VRPACK_S / $CP_S")"
  echo "vrpack peak RSS (/usr/bin/time -v): $VRPACK_RSS for the 256 MiB payload, $VRPACK_RSS_1G for the 1 GiB package"
  echo
  echo "4. Release-notes document (Wine, msxml3): BuildReleaseNoteText, median of 7 runs, and loadXML alone"
  printf '%s\n' "$NOTES"
  echo
  echo "5. Release-notes download of a $BODY_BYTES-byte body from the loopback server, median of $RUNS runs"
  row "what" "seconds" "MB/s" "ratio"
  row "CSimpleDownloader (Wine, 4096-byte reads)" "$DL_S" "$(mbps $BODY_BYTES "$DL_S")" ""
  row "curl (Linux)" "$CURL_S" "$(mbps $BODY_BYTES "$CURL_S")" ""
  row "downloader / curl" "" "" "$(calc '%.1f' "$DL_S / $CURL_S")"
  echo "The downloader logs a status line per read: $DL_LOG_LINES lines in Update.log for one download."
  echo
  echo "6. The updater's frames (Wine, Xvfb; seconds unless named)"
  printf '%s\n' "$FRAMES"
  echo
  echo "7. From the service's answer with a newer version to the new-version frame on screen (Wine, Xvfb)"
  printf '%s\n' "$NEWVERSION"
} | tee "$WORK/figures.txt"
