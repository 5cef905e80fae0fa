#!/usr/bin/env bash
# The demo: zips a few sample files (one stored, the rest deflated, in folders),
# makes a self-extractor of them with mksfx and runs the real Windows stub under
# Wine. With a display, its dialog opens for you to use (the folder field points
# into build/demo). Without one, Wine runs in a private Xvfb: the test driver
# photographs the dialog at rest, then the file unzips itself unattended
# ("/AUTO folder"), and the tree it made is printed.
# It runs the PE32 stub where this machine runs 32-bit programs, else the 64-bit
# stub under wine64, and says which and why.
# Build trees: $SFX_NATIVE (build/native), $SFX_WIN32 (build/win32) and $SFX_WIN64
# (build/win64).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
native=${SFX_NATIVE:-$root/build/native}
demo=$root/build/demo
probe_status=0
probe=$("$root/scripts/wine-env.sh" probe) || probe_status=$?
case $probe_status in
  0) build=${SFX_WIN32:-$root/build/win32} stub=sfxstub.exe arch=32 ;;
  3) build=${SFX_WIN64:-$root/build/win64} stub=sfxstub64.exe arch=64 ;;
  *) echo "demo: $probe" >&2; exit 1 ;;
esac
stub=$build/$stub
for tool in "$native/mksfx" "$stub" "$build/sfxdriver.exe"; do
  [ -f "$tool" ] || { echo "demo: $tool is missing; run 'make build' first" >&2; exit 1; }
done
echo "== $probe"
echo "   so the demo runs $(basename "$stub") under ${arch}-bit Wine"
winpath() { "$root/scripts/wine-env.sh" winpath "$1"; }
wine_env() { "$root/scripts/wine-env.sh" --arch $arch "$@"; }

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
"$native/mksfx" --stub "$stub" --zip "$demo/sample.zip" --out "$demo/sample.exe" \
  --folder "$(winpath "$demo/unzipped")" \
  --info $'Demo archive: a readme, notes, a guide and numbers.\nMade by scripts/demo.sh.'
ls -l "$stub" "$demo/sample.exe"

if [ -n "${DISPLAY:-}" ]; then
  echo "== sample.exe on your display: press Unzip, then Close"
  SFX_WINE_XVFB=0 wine_env run "$demo/sample.exe" || true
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
  printf '@%s %s\r\n@%s %s\r\n' "$(winpath "$build/sfxdriver.exe")" "$(winpath "$demo/look.txt")" \
    "$(winpath "$build/sfxdriver.exe")" "$(winpath "$demo/unattended.txt")" >"$demo/demo.cmd"
  wine_env run --snapshots "$demo" explorer /desktop=sfxdemo,800x600 \
    cmd /c "$(winpath "$demo/demo.cmd")"
fi

echo "== What it unzipped into build/demo/unzipped"
if [ -d "$demo/unzipped" ]; then
  (cd "$demo/unzipped" && find . -type f | sort | while read -r f; do
    printf '  %-28s %7d bytes  %s\n' "${f#./}" "$(stat -c %s "$f")" "$(date -r "$f" '+%Y-%m-%d %H:%M')"
  done)
  if diff -r "$demo/files" "$demo/unzipped" >/dev/null; then
    echo "  (identical to the files zipped)"
  elif [ -z "${DISPLAY:-}" ]; then
    echo "demo: the unattended run did not reproduce the files zipped" >&2
    exit 1
  fi
elif [ -z "${DISPLAY:-}" ]; then
  echo "demo: the unattended run unzipped nothing" >&2
  exit 1
else
  echo "  nothing yet"
fi
[ -f "$demo/main-dialog.png" ] && echo "screenshot of the dialog: $demo/main-dialog.png"
exit 0
