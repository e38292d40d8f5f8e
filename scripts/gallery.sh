#!/bin/sh
# Every window of the updater in every state that shows its own texts, in all
# nine UI languages, for translators and reviewers: out/gallery/TAG/*.png and
# one contact sheet per language, out/gallery/contact-TAG.png. Runs on the
# demo's simulated machine (scripts/demo-machine.sh), headless under Xvfb
# when there is no display; takes a few minutes.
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
# Languages not made in this run keep their pictures.
rm -rf "$OUT/prefix" "$OUT/notes" && mkdir -p "$OUT"
machine_package "$OUT"
trap 'machine_stop' EXIT
trap 'exit 130' INT TERM
machine_start "$OUT/prefix" "$OUT"
echo "machine ready in $(since "$t_all") s"

failed=""
for tag in $LANGUAGES; do
  t=$(now)
  dir=$OUT/$tag
  rm -rf "$dir" "$OUT/contact-$tag.png" && mkdir -p "$dir"
  shot() { winpath "$dir/$1.png"; }
  log=$dir/driver.log
  ok=1
  drive() { machine_driver "$@" >>"$log" 2>&1 || ok=0; }

  # The check runs long enough to be asked about; the confirmation is declined
  # and the check goes on to the new version. Its download first comes up
  # short (failed), the retry gets it whole (ready), then the user leaves.
  machine_scenario "$(machine_query_script 3000; machine_download_script 10 250 $((PACKAGE_SIZE * 6 / 10)))"
  machine_updater "$(echo "$tag" | tr - _).UTF-8"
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
  machine_updater "$(echo "$tag" | tr - _).UTF-8"
  drive wait:check-text:30 hidden:check-bar:30 "shot:$(shot 9-no-updates)" click:check-button gone:30
  machine_end_updater 2>>"$log"

  if [ "$ok" -eq 1 ]; then
    montage -font "$LABEL_FONT" -label '%t' -pointsize 14 "$dir"/[0-9]-*.png -tile 3x -geometry +6+6 -background '#d0d0d0' \
      "$OUT/contact-$tag.png"
    echo "$tag: $(ls "$dir"/*.png | wc -l) windows, contact sheet contact-$tag.png ($(since "$t") s)"
  else
    failed="$failed $tag"
    echo "$tag: FAILED ($(since "$t") s), see $log:"
    tail -n 15 "$log"
  fi
done

machine_stop
trap - EXIT
rm -rf "$OUT/prefix" "$OUT/package-files" "$OUT/OrvaneSetup.exe"
echo "gallery in $OUT/ ($(since "$t_all") s)"
[ -z "$failed" ] || { echo "failed in:$failed"; exit 1; }
