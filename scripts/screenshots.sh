#!/usr/bin/env bash
# Screenshots of the stub's windows under Wine and Xvfb: the main dialog at rest,
# the meter during a run (stopped at an overwrite question half-way through) and
# the password dialog, at 96 DPI (NAME.png) and at 144 DPI (NAME-144dpi.png), and
# the main dialog in each language the self-extractor carries (main-dialog-CODE.png,
# 96 DPI). Each PNG is cut to the dialog; the script fails when one is missing or
# blank. Chinese and Korean texts need WenQuanYi Micro Hei (fonts-wqy-microhei).
#
#   scripts/screenshots.sh [--build DIR] [--mksfx PROGRAM] [OUTDIR]
#
# DIR is a Windows build: build/win32 (sfxstub.exe under 32-bit Wine) or
# build/win64 (sfxstub64.exe under wine64), each with its sfxdriver.exe. Without
# it, the PE32 stub where this machine runs 32-bit programs, else the PE32+ one.
# PROGRAM is the native mksfx (default build/native/mksfx), OUTDIR default
# build/screenshots.
# The meter asks for "MS Sans Serif" in the Shift-JIS character set; Wine has no
# such face, so for the session it is substituted by VL Gothic (fonts-vlgothic).
# A missing build fails; exit 77 when DIR is the PE32 build and the kernel refuses
# 32-bit programs.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=
mksfx=$root/build/native/mksfx
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --mksfx) mksfx=$2; shift 2 ;;
    *) break ;;
  esac
done
probe_status=0
probe=$("$root/scripts/wine-env.sh" probe) || probe_status=$?
[ $probe_status = 0 ] || [ $probe_status = 3 ] || { echo "screenshots: $probe" >&2; exit 1; }
if [ -z "$build" ]; then
  build=$root/build/win32
  [ $probe_status = 0 ] || build=$root/build/win64
fi
if [ -f "$build/sfxstub64.exe" ]; then
  stub=$build/sfxstub64.exe arch=64
else
  stub=$build/sfxstub.exe arch=32
  if [ $probe_status = 3 ]; then echo "skipped: $probe"; exit 77; fi
fi
echo "screenshots: $(basename "$stub") under ${arch}-bit Wine ($probe)"
out=$(mkdir -p "${1:-$root/build/screenshots}" && cd "${1:-$root/build/screenshots}" && pwd)
for needed in "$stub" "$build/sfxdriver.exe" "$mksfx"; do
  [ -f "$needed" ] || { echo "screenshots: $needed is missing (make build)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
winpath() { "$root/scripts/wine-env.sh" winpath "$1"; }

# Two halves of equal size, the second already unzipped: the question stops the run
# with the meter at about half.
mkdir -p "$work/src" "$work/out"
printf 'Release notes\r\n' >"$work/src/readme.txt"
(cd "$work/src" && zip -q -X ../small.zip readme.txt && zip -q -X -P secret ../locked.zip readme.txt)
head -c 4000000 /dev/urandom >"$work/src/part1.bin"
head -c 4000000 /dev/urandom >"$work/src/part2.bin"
cp "$work/src/part2.bin" "$work/out/"
(cd "$work/src" && zip -q -X -0 ../large.zip part1.bin part2.bin)
"$mksfx" --stub "$stub" --zip "$work/small.zip" --out "$work/setup.exe"
"$mksfx" --stub "$stub" --zip "$work/locked.zip" --out "$work/locked.exe"
"$mksfx" --stub "$stub" --zip "$work/large.zip" --out "$work/large.exe" \
  --folder "$(winpath "$work/out")"

dialog() { echo "wait-window caption=\"Tarvix Self-Extractor - $1\""; }
cat >"$work/script.txt" <<EOF
timeout 30
start "$(winpath "$work/setup.exe")"
$(dialog setup.exe)
snapshot main-dialog
press &Close
wait-exit
EOF
cat >"$work/script2.txt" <<EOF
timeout 30
start "$(winpath "$work/large.exe")"
$(dialog large.exe)
press &Unzip
wait-box
snapshot meter
press cancel
wait-exit
EOF
cat >"$work/script3.txt" <<EOF
timeout 30
start "$(winpath "$work/locked.exe")"
$(dialog locked.exe)
press &Unzip
wait-window caption="Tarvix Self-Extractor - Password"
type 402 secret
snapshot password
press cancel
$(dialog locked.exe)
press &Close
wait-exit
EOF
languages="de es fr it ja ko nl pl pt-BR ru tr zh-CN zh-TW"
for code in $languages; do  # one program per script
  {
    echo "timeout 30"
    echo "start \"$(winpath "$work/setup.exe")\" /LANG=$code"
    dialog setup.exe
    echo "snapshot main-dialog-$code"
    echo "press 2"
    echo "wait-exit"
  } >"$work/language-$code.txt"
done
# Chinese and Korean texts: Wine's dialog face links to WenQuanYi Micro Hei for the
# glyphs it lacks (and to VL Gothic for Japanese), as Windows' own font links do.
link='"HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink" /v Tahoma'
substitute='"HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes" /v "MS Sans Serif,128"'
resolution='"HKCU\Control Panel\Desktop" /v LogPixels'
driver=$(winpath "$build/sfxdriver.exe")
rm -f "$out"/*.png
status=0

# One session per resolution (Wine's LogPixels); the stub is DPI-aware, so at 144
# DPI its dialogs are drawn half as large again, not stretched. Each shot is cut
# to its desktop, which grows with the resolution.
shoot() {
  local dpi=$1 desktop=$2 suffix=$3 scripts="script script2 script3" names="main-dialog meter password"
  if [ "$dpi" = 96 ]; then
    for code in $languages; do
      scripts="$scripts language-$code"
      names="$names main-dialog-$code"
    done
  fi
  {
    echo "@reg add $substitute /d \"VL Gothic,128\" /f >nul"
    echo "@reg add $resolution /t REG_DWORD /d $dpi /f >nul"
    echo "@reg add $link /t REG_MULTI_SZ /d \"wqy-microhei.ttc,WenQuanYi Micro Hei\\0VL-Gothic-Regular.ttf,VL Gothic\" /f >nul"
    for script in $scripts; do echo "@$driver $(winpath "$work/$script.txt")"; done
    echo "@reg delete $link /f >nul"
    echo "@reg delete $resolution /f >nul"
    echo "@reg delete $substitute /f >nul"
  } | sed 's/$/\r/' >"$work/run.cmd"
  # The first half unzips again, so that the question comes half-way.
  rm -f "$work"/*.png "$work/out/part1.bin"
  # A virtual desktop of its own: the dialogs are centred on it and drawn with
  # their frames.
  "$root/scripts/wine-env.sh" --arch $arch run --snapshots "$work" explorer /desktop=shots,$desktop \
    cmd /c "$(winpath "$work/run.cmd")" | tee "$work/transcript.txt"
  local name shot colours size
  for name in $names; do
    shot=$out/$name$suffix.png
    if [ ! -s "$work/$name.png" ]; then
      echo "screenshots: no $name.png at $dpi DPI" >&2
      status=1
      continue
    fi
    # Cut to the desktop, then trim its plain background away around the windows.
    convert "$work/$name.png" -crop "$desktop+0+0" +repage -trim +repage "$shot"
    colours=$(identify -format '%k' "$shot")
    size=$(identify -format '%wx%h' "$shot")
    if [ "$colours" -lt 4 ]; then
      echo "screenshots: $(basename "$shot") is blank ($colours colours)" >&2
      status=1
    fi
    echo "$shot: $size, $colours colours ($dpi DPI)"
  done
}

shoot 96 640x400 ""
shoot 144 960x600 -144dpi
exit $status
