#!/bin/sh
# Every window of the updater in every state that shows its own texts, in all
# nine UI languages, for translators and reviewers, pictured over a plain
# desktop (wine_desktop) as a user sees them. Into out/gallery/:
#   TAG/*.png          the pictures of one language
#   TAG/fit.txt        the text fit check in that language (TextFitTest: every
#                      text measured in its control's font, format and room)
#   contact-TAG.png    one sheet per language: the pictures with their state
#                      names and, below them, the fit check's result
#   state-NAME.png     one sheet per state: the languages side by side
#   fit-table.txt      the fit check's table, language by text
# Runs on the demo's simulated machine (scripts/demo-machine.sh), on a
# headless display of its own; takes a few minutes.
#   sh scripts/gallery.sh [--lang TAG...] [--win-build DIR] [--host-build DIR]
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
LANGUAGES="" WIN_DIR=build/windows-x64 HOST_DIR=build/host
while [ $# -gt 0 ]; do
  case $1 in
  --lang) LANGUAGES="$LANGUAGES $2" && shift ;;
  --win-build) WIN_DIR=$2 && shift ;;
  --host-build) HOST_DIR=$2 && shift ;;
  *) echo "usage: $0 [--lang TAG...] [--win-build DIR] [--host-build DIR]" >&2 && exit 2 ;;
  esac
  shift
done
[ -n "$LANGUAGES" ] || LANGUAGES="en-US de-DE fr-FR it-IT es-ES ja-JP ko-KR zh-TW zh-CN"
OUT=$ROOT/out/gallery
sh scripts/setup.sh
. scripts/wine-env.sh
. scripts/demo-machine.sh

# ImageMagick's own default font is missing here; the labels are file names.
LABEL_FONT=$(fc-match -f '%{file}' 'Liberation Sans' 2>/dev/null || echo /usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf)
t_all=$(now)
machine_build "$WIN_DIR" "$HOST_DIR"
cmake --build "$WIN_DIR" -j "$(nproc)" -t inner_dialog_tests >/dev/null
# Languages not made in this run keep their pictures.
rm -rf "$OUT/prefix" "$OUT/notes" && mkdir -p "$OUT"
machine_package "$OUT"
trap 'machine_stop' EXIT
trap 'exit 130' INT TERM
machine_start "$OUT/prefix" "$OUT"
echo "machine ready in $(since "$t_all") s"

# fit_check TAG LOCALE OUT: the fit check in one language (its own run of the
# dialog tests); sets FIT_SUMMARY and FIT_LINES, what the sheet shows.
fit_check() {
  LC_ALL=$2 VR_LANGUAGE_TAG=$1 wine "$WIN_BUILD/tests/dialogs/inner_dialog_tests.exe" \
    --gtest_filter=TextFitTest.EveryTextFitsInThisLanguage >"$3" 2>&1 || true
  row=$(grep "^table: | $1 |" "$3" | head -n 1)
  texts=$(echo "$row" | tr '|' '\n' | tail -n +3 | grep -c '[a-z0-9]' || true)
  short=$(echo "$row" | tr '|' '\n' | grep -c 'px' || true)
  # A text short only under Wine (its cell says "wine") is not a fault.
  wine_only=$(echo "$row" | tr '|' '\n' | grep -c 'px wine' || true)
  if [ -z "$row" ]; then
    FIT_SUMMARY="fit check did not run (see $3)"
  elif [ "$short" -eq 0 ]; then
    FIT_SUMMARY="every text fits ($texts texts)"
  else
    FIT_SUMMARY="$((texts - short)) of $texts texts fit; $((short - wine_only)) cut, $wine_only cut only under Wine"
  fi
  FIT_LINES=$(grep "^$1 [0-9]*@[0-9]* (" "$3" || true)
  FIT_FAULT=0
  [ -n "$row" ] && [ "$short" -eq "$wine_only" ] || FIT_FAULT=1
}

# contact_sheet TAG DIR: the pictures with their state names, the fit check's
# result below them (red when a text is cut).
contact_sheet() {
  montage -font "$LABEL_FONT" -label '%t' -pointsize 14 "$2"/[0-9]-*.png -tile 3x -geometry +6+6 -background '#d0d0d0' \
    -title "$1" "$OUT/contact-$1.png"
  width=$(identify -format %w "$OUT/contact-$1.png")
  colour='#1f5f1f'
  [ "$FIT_FAULT" -eq 0 ] || colour='#b00000'
  text="Text fit check: $FIT_SUMMARY."
  [ -z "$FIT_LINES" ] || text="$text
$FIT_LINES"
  convert "$OUT/contact-$1.png" \( -size "$((width - 24))x" -background '#d0d0d0' -fill "$colour" -font "$LABEL_FONT" \
    -pointsize 14 caption:"$text" -bordercolor '#d0d0d0' -border 12 \) -append "$OUT/contact-$1.png"
}

failed="" misfit=""
for tag in $LANGUAGES; do
  t=$(now)
  dir=$OUT/$tag
  rm -rf "$dir" "$OUT/contact-$tag.png" && mkdir -p "$dir"
  locale=$(echo "$tag" | tr - _).UTF-8
  shot() { winpath "$dir/$1.png"; }
  log=$dir/driver.log
  ok=1
  drive() { machine_driver "$@" >>"$log" 2>&1 || ok=0; }

  # The check runs long enough to be asked about; the confirmation is declined
  # and the check goes on to the new version. Its download first comes up
  # short (failed), the retry gets it whole (ready), then the user leaves.
  machine_scenario "$(machine_query_script 3000; machine_download_script 10 250 $((PACKAGE_SIZE * 6 / 10)))"
  machine_updater "$locale"
  drive wait:check-text:30 bar:check-bar:50:10 "shot:$(shot 1-check-running)" \
    click:check-button wait:exit-cancel:10 "shot:$(shot 2-check-exit-question)" click:exit-cancel \
    wait:update-now:30 "shot:$(shot 3-new-version)" \
    click:version-cancel wait:exit-cancel:10 "shot:$(shot 4-new-version-exit-question)" click:exit-cancel \
    hidden:exit-cancel:10 click:update-now wait:download-cancel:30 "download:$(shot 5-downloading)" wait:retry:5 \
    "shot:$(shot 6-failed)"
  [ "$ok" -eq 1 ] && machine_scenario "$(machine_download_script 3 100)"
  [ "$ok" -eq 1 ] && drive click:retry wait:install-now:60 "shot:$(shot 7-ready)" \
    click:ready-cancel wait:exit-yes:10 "shot:$(shot 8-download-exit-question)" click:exit-yes gone:30
  machine_end_updater 2>>"$log"

  # The service offers nothing newer.
  machine_scenario "$(machine_query_script 200 "$INSTALLED")"
  machine_updater "$locale"
  drive wait:check-text:30 hidden:check-bar:30 "shot:$(shot 9-no-updates)" click:check-button gone:30
  machine_end_updater 2>>"$log"

  fit_check "$tag" "$locale" "$dir/fit.txt"
  if [ "$ok" -eq 1 ]; then
    contact_sheet "$tag" "$dir"
    echo "$tag: $(ls "$dir"/*.png | wc -l) windows, contact sheet contact-$tag.png, $FIT_SUMMARY ($(since "$t") s)"
    [ "$FIT_FAULT" -eq 0 ] || misfit="$misfit $tag"
  else
    failed="$failed $tag"
    echo "$tag: FAILED ($(since "$t") s), see $log:"
    tail -n 15 "$log"
  fi
done

# One sheet per state: the languages side by side, for comparing translations.
ALL="en-US de-DE fr-FR it-IT es-ES ja-JP ko-KR zh-TW zh-CN"
for state in $(ls "$OUT"/*/[0-9]-*.png 2>/dev/null | xargs -r -n 1 basename | sed 's/\.png$//' | sort -u); do
  set --
  for tag in $ALL; do
    if [ -f "$OUT/$tag/$state.png" ]; then set -- "$@" -label "$tag" "$OUT/$tag/$state.png"; fi
  done
  montage -font "$LABEL_FONT" -pointsize 14 "$@" -tile 3x -geometry +6+6 -background '#d0d0d0' \
    -title "$state" "$OUT/state-$state.png"
done
for tag in $ALL; do
  if [ -f "$OUT/$tag/fit.txt" ]; then grep -h '^table: ' "$OUT/$tag/fit.txt" || true; fi
done | awk '!seen[$0]++ { sub(/^table: /, ""); print }' >"$OUT/fit-table.txt"
echo "fit table: $OUT/fit-table.txt; one sheet per state: $OUT/state-*.png"

machine_stop
trap - EXIT
rm -rf "$OUT/prefix" "$OUT/package-files" "$OUT/OrvaneSetup.exe"
echo "gallery in $OUT/ ($(since "$t_all") s)"
[ -z "$misfit" ] || echo "texts cut in:$misfit (see their contact sheets)"
[ -z "$failed" ] || { echo "failed in:$failed"; exit 1; }
