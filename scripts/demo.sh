#!/usr/bin/env bash
# The demo: zips a few sample files (one stored, the rest deflated, in folders),
# makes a self-extractor of them with mksfx and runs the real Windows stub under
# Wine. With a display, its dialog opens for you to use (the folder field points
# into build/demo). Without one, Wine runs in a private Xvfb: the test driver
# photographs the dialog at rest, then the file unzips itself unattended
# ("/AUTO folder"), and the tree it made is printed.
# Build trees: $SFX_NATIVE (build/native) and $SFX_WIN32 (build/win32).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
native=${SFX_NATIVE:-$root/build/native}
win32=${SFX_WIN32:-$root/build/win32}
demo=$root/build/demo
for tool in "$native/mksfx" "$win32/sfxstub.exe" "$win32/sfxdriver.exe"; do
  [ -f "$tool" ] || { echo "demo: $tool is missing; run 'make build' first" >&2; exit 1; }
done
winpath() { "$root/scripts/wine-env.sh" winpath "$1"; }

echo "== A sample ZIP"
rm -rf "$demo"
mkdir -p "$demo/files/docs/guides" "$demo/files/data"
printf 'Tarvix Self-Extractor demo.\nUnzip me anywhere.\n' >"$demo/files/readme.txt"
printf 'Notes kept in a subfolder.\n' >"$demo/files/docs/notes.txt"
printf 'A guide two folders down.\n' >"$demo/files/docs/guides/start.txt"
seq 1 5000 >"$demo/files/data/numbers.txt"
head -c 4096 /dev/urandom >"$demo/files/data/noise.bin"
(cd "$demo/files" && zip -q -r -X -n .bin "$demo/sample.zip" readme.txt docs data)
unzip -v "$demo/sample.zip" | sed -n '1,12p'

echo "== The self-extractor"
"$native/mksfx" --stub "$win32/sfxstub.exe" --zip "$demo/sample.zip" --out "$demo/sample.exe" \
  --folder "$(winpath "$demo/unzipped")" \
  --info $'Demo archive: a readme, notes, a guide and numbers.\nMade by scripts/demo.sh.'
ls -l "$win32/sfxstub.exe" "$demo/sample.exe"

if [ -n "${DISPLAY:-}" ]; then
  echo "== sample.exe on your display: press Unzip, then Close"
  SFX_WINE_XVFB=0 "$root/scripts/wine-env.sh" run "$demo/sample.exe" || true
else
  echo "== sample.exe under Wine in a private X server"
  exe=$(winpath "$demo/sample.exe")
  cat >"$demo/look.txt" <<SCRIPT
start "$exe"
wait-window caption="Tarvix Self-Extractor - sample.exe"
read-control 101
read-control 106
snapshot main-dialog
press &Close
wait-exit
SCRIPT
  cat >"$demo/unattended.txt" <<SCRIPT
start "$exe" /AUTO $(winpath "$demo/unzipped")
wait-exit
SCRIPT
  printf '@%s %s\r\n@%s %s\r\n' "$(winpath "$win32/sfxdriver.exe")" "$(winpath "$demo/look.txt")" \
    "$(winpath "$win32/sfxdriver.exe")" "$(winpath "$demo/unattended.txt")" >"$demo/demo.cmd"
  "$root/scripts/wine-env.sh" run --snapshots "$demo" explorer /desktop=sfxdemo,800x600 \
    cmd /c "$(winpath "$demo/demo.cmd")"
fi

echo "== What it unzipped into build/demo/unzipped"
if [ -d "$demo/unzipped" ]; then
  (cd "$demo/unzipped" && find . -type f | sort | while read -r f; do
    printf '  %-28s %7d bytes  %s\n' "${f#./}" "$(stat -c %s "$f")" "$(date -r "$f" '+%Y-%m-%d %H:%M')"
  done)
  diff -r "$demo/files" "$demo/unzipped" >/dev/null && echo "  (identical to the files zipped)"
else
  echo "  nothing yet"
fi
[ -f "$demo/main-dialog.png" ] && echo "screenshot of the dialog: $demo/main-dialog.png"
exit 0
