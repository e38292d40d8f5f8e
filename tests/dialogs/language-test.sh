#!/bin/sh
# Runs a test program once per UI language, in a prefix of its own: the nine
# languages the updater carries and one it does not (Russian). Each run gets
# its language through LC_ALL (Wine takes the process's UI language from it;
# no Linux locale needs to exist) and its tag in VR_LANGUAGE_TAG.
#   language-test.sh TEST-EXE WORK-FOLDER GTEST-FILTER [FONTS [LANGUAGES]]
# FONTS (wqy or noto, wine_fonts in scripts/wine-env.sh) picks the CJK
# fallback font of the prefix ("-": the template's, as it comes);
# LANGUAGES (tags, space-separated) runs only those.
# The output of each run lands in WORK-FOLDER/run-TAG.txt; fails if any run
# fails or runs no test. Lines a run prints beginning with "table: " are
# gathered from every run into one table (a header line once).
set -eu
EXE=$1 WORK=$2 FILTER=$3 FONTS=${4:-} LANGUAGES=${5:-"zh-TW de-DE en-US fr-FR it-IT ja-JP ko-KR zh-CN es-ES ru-RU"}
[ "$FONTS" = - ] && FONTS=""
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
. "$ROOT/scripts/wine-env.sh"
rm -rf "$WORK" && mkdir -p "$WORK"
trap 'wine_stop; rm -rf "$WORK/prefix"' EXIT INT TERM

now() { date +%s.%N; }
since() { awk -v from="$1" -v to="$(now)" 'BEGIN { printf "%.1f s", to - from }'; }
started=$(now)
wine_start "$WORK/prefix" --own-display
if [ -n "$FONTS" ]; then
  wine_fonts "$FONTS" || exit 1
fi
echo "prefix $(since "$started")" >"$WORK/timings.txt"

failed=""
for tag in $LANGUAGES; do
  locale=$(echo "$tag" | tr - _).UTF-8
  out="$WORK/run-$tag.txt"
  t0=$(now)
  rc=0
  LC_ALL=$locale VR_LANGUAGE_TAG=$tag VR_FONTS=$FONTS wine "$EXE" --gtest_filter="$FILTER" >"$out" 2>&1 || rc=$?
  echo "$tag $(since "$t0")" >>"$WORK/timings.txt"
  # A filter that matches nothing passes in gtest; here it is a mistake.
  if [ "$rc" -ne 0 ] || ! grep -q '^\[  PASSED  \] [1-9]' "$out"; then
    failed="$failed $tag"
  fi
done
wine_stop
echo "total $(since "$started")" >>"$WORK/timings.txt"

# The runs' rows, one table: identical lines (the header) once.
for tag in $LANGUAGES; do
  grep -h '^table: ' "$WORK/run-$tag.txt" 2>/dev/null || true
done | awk '!seen[$0]++ { sub(/^table: /, ""); print }' | tee "$WORK/table.txt"

for tag in $failed; do
  echo "---- $tag ($(echo "$tag" | tr - _).UTF-8) failed:"
  cat "$WORK/run-$tag.txt"
done
cat "$WORK/timings.txt"
[ -z "$failed" ] || { echo "failed in:$failed"; exit 1; }
echo "passed in every language: $LANGUAGES"
