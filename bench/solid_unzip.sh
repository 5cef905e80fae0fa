#!/bin/sh
# A solid self-extractor unzipped: sfxrun through mksfx --solid beside 7z x of a
# solid 7z archive (-t7z -mx9) of the same end-to-end tree, in the same run, best
# of the rounds; and the download sizes of the two. Both decode one LZMA stream
# on one core, so the wall ratio is the decoder's and the walk's cost against
# 7-Zip's. The tree, the self-extractor and the 7z archive are made once and kept
# (making them takes minutes: both encoders at their strongest). Then the real
# PE32+ stub under wine64 on the same archive beside the floor (printed; no goal
# yet). Settings: see bench/lib/e2e_common.sh.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
bench=solid_unzip
. "$root/bench/lib/e2e_common.sh"

e2e_require "$build/sfxrun" "$build/mksfx" "$stub" /usr/bin/time
command -v 7z >/dev/null 2>&1 || { echo "$bench: 7z is missing (make deps)" >&2; exit 1; }
mkdir -p "$work"
sfx=$work/solid-$mib.exe
seven=$work/solid-$mib.7z
if [ ! -f "$sfx" ] || [ ! -f "$seven" ]; then
    echo "making the solid self-extractor and the 7z archive of $mib MiB (once)..."
    e2e_tree "$work/solid-src" "$mib"
    (cd "$work/solid-src" && "$build/mksfx" --stub "$stub" --quiet --solid --out "$sfx.part" .)
    (cd "$work/solid-src" && 7z a -t7z -mx=9 "$seven.part" . >/dev/null)
    mv "$sfx.part" "$sfx"
    mv "$seven.part" "$seven"
    rm -rf "$work/solid-src"
fi

out_prefix=$work/solid-out-
results=$work/solid-results
out_windows=$(echo "${out_prefix}sfxrun" | sed 's|/|\\|g')
: >"$results"
round=0
while [ "$round" -lt "$rounds" ]; do
    e2e_measure sfxrun "$build/sfxrun" "$sfx" "/AUTO Z:$out_windows"
    e2e_measure 7z 7z x -y -bd "-o${out_prefix}7z" "$seven"
    round=$((round + 1))
done
if ! diff -rq "${out_prefix}7z" "${out_prefix}sfxrun/solid-src" >/dev/null; then
    echo "$bench: sfxrun's tree differs from 7z's" >&2
    exit 1
fi

echo "tree: $(du -sm "${out_prefix}7z" | cut -f1) MiB unpacked;" \
    "self-extractor $(stat -c %s "$sfx") bytes (stub included), 7z archive $(stat -c %s "$seven") bytes"
echo "best of $rounds runs each:"
e2e_table "$results"
awk '$1 == "sfxrun" && (s == "" || $2 < s) { s = $2 } $1 == "7z" && (z == "" || $2 < z) { z = $2 }
    END { printf "sfxrun / 7z wall: %.2f (goal: at most 1.2)\n", s / (z > 0 ? z : 0.01) }' "$results"

# The PE32+ stub: the same archive taken as it is (--zip drops the stub in front
# of it), with the solid flag set again.
reason=""
if [ -f "$stub64" ]; then
    "$build/mksfx" --stub "$stub64" --zip "$sfx" --flags 8000000 --out "$work/solid-wine.exe" \
        >/dev/null 2>&1
    7z e -so -tzip "$sfx" >"$work/solid-inner.zip"
    e2e_manifest "$work/solid-inner.zip" >"$work/floor-manifest"
    rm -f "$work/solid-inner.zip"
fi
e2e_wine_floor "$work/solid-wine.exe" "$work/floor-manifest" "${out_prefix}sfxrun"
if [ -z "$reason" ]; then
    echo "under Wine (wine64, one kept session, best of $rounds runs each; a program's start in it:" \
        "floor $start_seconds s, stub $stub_start_seconds s):"
    printf "%-8s %8s   the PE32+ stub, /AUTO\n" stub "$stub_seconds"
    printf "%-8s %8s   floor_writer: the same folders and files, plain calls\n" floor "$floor_seconds"
    awk -v s="$stub_seconds" -v f="$floor_seconds" 'BEGIN {
        printf "stub / floor: %.2f (no goal yet: the decoding is most of it)\n", s / (f > 0 ? f : 0.01) }'
else
    echo "stub and floor under Wine: not measured: $reason"
fi
rm -rf "${out_prefix}sfxrun" "${out_prefix}7z"
