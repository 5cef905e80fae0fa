#!/usr/bin/env bash
# The demo: zips a few sample files, makes a self-extractor of them with mksfx,
# runs it under Wine with "-info" through the test driver and prints what its
# message box said, with a screenshot of it. Wine runs in a private Xvfb unless
# DISPLAY is set.
# Build trees: $SFX_NATIVE (build/native) and $SFX_WIN32 (build/win32).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
native=${SFX_NATIVE:-$root/build/native}
win32=${SFX_WIN32:-$root/build/win32}
demo=$root/build/demo
for tool in "$native/mksfx" "$win32/sfxstub.exe" "$win32/sfxdriver.exe"; do
  [ -f "$tool" ] || { echo "demo: $tool is missing; run 'make build' first" >&2; exit 1; }
done

echo "== A sample ZIP"
rm -rf "$demo"
mkdir -p "$demo/files/docs" "$demo/files/data"
printf 'Tarvix Self-Extractor demo.\nUnzip me anywhere.\n' >"$demo/files/readme.txt"
printf 'Notes kept in a subfolder.\n' >"$demo/files/docs/notes.txt"
seq 1 5000 >"$demo/files/data/numbers.txt"
(cd "$demo/files" && zip -q -r -X "$demo/sample.zip" readme.txt docs data)
unzip -l "$demo/sample.zip"

echo "== A self-extractor with an info text"
info=$'Demo archive: a readme, notes and numbers.\nMade by scripts/demo.sh.'
"$native/mksfx" --stub "$win32/sfxstub.exe" --zip "$demo/sample.zip" --out "$demo/sample.exe" \
  --info "$info"
ls -l "$demo/sample.exe"

echo "== sample.exe -info, under Wine"
winpath() { "$root/scripts/wine-env.sh" winpath "$1"; }
cat >"$demo/driver-script.txt" <<SCRIPT
start "$(winpath "$demo/sample.exe")" -info
wait-box
snapshot info-box
press ok
wait-exit
SCRIPT
[ -n "${DISPLAY:-}" ] && export SFX_WINE_XVFB=0
transcript=$("$root/scripts/wine-env.sh" run --snapshots "$demo" "$win32/sfxdriver.exe" \
  "$(winpath "$demo/driver-script.txt")")
echo "$transcript"

# "box [caption] icon buttons: text -> answer", with line feeds written as \n.
box=$(grep -m1 '^box ' <<<"$transcript") || { echo "demo: no message box appeared" >&2; exit 1; }
caption=${box#box [}
caption=${caption%%]*}
text=${box#*: }
text=${text% -> *}
echo "== The box said"
echo "caption: $caption"
echo "text:"
printf '%b\n' "$text" | sed 's/^/  /'
[ -f "$demo/info-box.png" ] && echo "screenshot: $demo/info-box.png"
