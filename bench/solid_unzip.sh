#!/bin/sh
# A solid self-extractor unzipped: sfxrun through mksfx --solid beside 7z x of a
# solid 7z archive (-t7z -mx9) of the same tree, in the same run, best of the
# rounds; and the download sizes of the two. Two trees of the same bytes: the
# end-to-end tree of many files, and the same joined into a few large files.
# The trees' archives are made once and kept (making them takes minutes: both
# encoders at their strongest). Then the real PE32+ stub under wine64 on the
# archive of many files, beside the floor and beside 7z x's time natively.
# Settings: see bench/lib/e2e_common.sh.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
bench=solid_unzip
. "$root/bench/lib/e2e_common.sh"

e2e_require "$build/sfxrun" "$build/mksfx" "$stub" /usr/bin/time
command -v 7z >/dev/null 2>&1 || { echo "$bench: 7z is missing (make deps)" >&2; exit 1; }
mkdir -p "$work"

# solid_pair NAME TREE: $work/NAME.exe and $work/NAME.7z of the tree $work/TREE
# (made by the caller when they are missing; its name is the archives' top
# folder), both made once.
solid_pair() {
    sfx=$work/$1.exe
    seven=$work/$1.7z
    [ -f "$sfx" ] && [ -f "$seven" ] && return 0
    echo "making the solid self-extractor and the 7z archive of $1 (once)..."
    (cd "$work/$2" && "$build/mksfx" --stub "$stub" --quiet --solid --out "$sfx.part" .)
    (cd "$work/$2" && 7z a -t7z -mx=9 "$seven.part" . >/dev/null)
    mv "$sfx.part" "$sfx"
    mv "$seven.part" "$seven"
}

# The same bytes twice: thousands of small and middling files, and a few large
# ones (the small tree's files joined into six).
many=solid-$mib
few=solid-large-$mib
many_tree=solid-src
few_tree=large-src
if [ ! -f "$work/$many.exe" ] || [ ! -f "$work/$few.exe" ] || [ ! -f "$work/$many.7z" ] ||
    [ ! -f "$work/$few.7z" ]; then
    e2e_tree "$work/$many_tree" "$mib"
    rm -rf "$work/$few_tree"
    mkdir -p "$work/$few_tree"
    (cd "$work/$many_tree" && find . -type f | sort |
        awk '{ print > ("'"$work/$few_tree"'/list" (NR % 6)) }')
    for list in "$work/$few_tree"/list*; do
        (cd "$work/$many_tree" && tr '\n' '\0' <"$list" | xargs -0 cat >"$list.dat")
        rm "$list"
    done
    solid_pair "$many" "$many_tree"
    solid_pair "$few" "$few_tree"
    rm -rf "$work/$many_tree" "$work/$few_tree"
fi

out_prefix=$work/solid-out-
results=$work/solid-results
out_windows=$(echo "${out_prefix}sfxrun" | sed 's|/|\\|g')

# unzip_both NAME TREE: sfxrun against 7z x on the pair, best of the rounds; the
# two trees compared. Sets sfxrun_seconds and seven_seconds.
unzip_both() {
    : >"$results"
    round=0
    while [ "$round" -lt "$rounds" ]; do
        e2e_measure sfxrun "$build/sfxrun" "$work/$1.exe" "/AUTO Z:$out_windows"
        e2e_measure 7z 7z x -y -bd "-o${out_prefix}7z" "$work/$1.7z"
        round=$((round + 1))
    done
    if ! diff -rq "${out_prefix}7z" "${out_prefix}sfxrun/$2" >/dev/null; then
        echo "$bench: sfxrun's tree of $1 differs from 7z's" >&2
        exit 1
    fi
    echo "$1: $(find "${out_prefix}7z" -type f | wc -l) files, $(du -sm "${out_prefix}7z" | cut -f1) MiB" \
        "unpacked; self-extractor $(stat -c %s "$work/$1.exe") bytes (stub included)," \
        "7z archive $(stat -c %s "$work/$1.7z") bytes; best of $rounds runs each:"
    e2e_table "$results"
    sfxrun_seconds=$(awk '$1 == "sfxrun" && (s == "" || $2 < s) { s = $2 } END { print s }' "$results")
    seven_seconds=$(awk '$1 == "7z" && (s == "" || $2 < s) { s = $2 } END { print s }' "$results")
    awk -v s="$sfxrun_seconds" -v z="$seven_seconds" \
        'BEGIN { printf "sfxrun / 7z wall: %.2f (goal: at most 1.0)\n", s / (z > 0 ? z : 0.01) }'
}

unzip_both "$few" "$few_tree"
unzip_both "$many" "$many_tree"

# The PE32+ stub: the same archive of the many files taken as it is (--zip drops
# the stub in front of it), with the solid flag set again; its time against 7z's
# natively, from the runs above.
reason=""
if [ -f "$stub64" ]; then
    "$build/mksfx" --stub "$stub64" --zip "$work/$many.exe" --flags 8000000 \
        --out "$work/solid-wine.exe" >/dev/null 2>&1
    7z e -so -tzip "$work/$many.exe" >"$work/solid-inner.zip"
    e2e_manifest "$work/solid-inner.zip" >"$work/floor-manifest"
    rm -f "$work/solid-inner.zip"
fi
e2e_wine_floor "$work/solid-wine.exe" "$work/floor-manifest" "${out_prefix}sfxrun"
if [ -z "$reason" ]; then
    echo "under Wine (wine64, one kept session, best of $rounds runs each; a program's start in it:" \
        "floor $start_seconds s, stub $stub_start_seconds s):"
    printf "%-8s %8s   the PE32+ stub, /AUTO\n" stub "$stub_seconds"
    printf "%-8s %8s   floor_writer: the same folders and files, plain calls\n" floor "$floor_seconds"
    awk -v s="$stub_seconds" -v f="$floor_seconds" -v z="$seven_seconds" 'BEGIN {
        printf "stub / floor: %.2f (no goal: the decoding is most of it)\n", s / (f > 0 ? f : 0.01)
        printf "stub under wine64 / 7z x natively: %.2f (goal: at most 1.0)\n", s / (z > 0 ? z : 0.01) }'
else
    echo "stub and floor under Wine: not measured: $reason"
fi
rm -rf "${out_prefix}sfxrun" "${out_prefix}7z"
