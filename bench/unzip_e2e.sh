#!/bin/sh
# End to end: one large archive (a few thousand files of mixed kinds, over 200 MiB
# unpacked, made deterministically and kept between runs) unzipped by sfxrun
# through a self-extractor, by unzip and by 7z, in the same run. Prints each one's
# wall time, processor time (user and system) and peak memory, and the ratios
# theirs / ours (above 1: we are faster or smaller). Wall time on a shared machine
# follows the disk; processor time is the steadier figure.
#
#   BUILD_DIR  the native build (sfxrun, mksfx); default build/native
#   SFX_STUB   the bare stub; default build/win32/sfxstub.exe
#   BENCH_MIB  the unpacked size in MiB; default 200
#   BENCH_WORK where the archive and the trees go; default $BUILD_DIR/bench-unzip
#   BENCH_ROUNDS how many times each tool runs (the fastest run counts); default 3
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build/native}
stub=${SFX_STUB:-$root/build/win32/sfxstub.exe}
mib=${BENCH_MIB:-200}
work=${BENCH_WORK:-$build/bench-unzip}
rounds=${BENCH_ROUNDS:-3}

for needed in "$build/sfxrun" "$build/mksfx" "$stub" /usr/bin/time; do
    if [ ! -e "$needed" ]; then
        echo "unzip_e2e: $needed is missing; skipped" >&2
        exit 0
    fi
done
mkdir -p "$work"
archive=$work/big2-$mib.zip # the name changes with the generator
if [ ! -f "$archive" ]; then
    echo "making $archive (once)..."
    rm -rf "$work/src"
    python3 "$root/tests/extract/fixtures.py" big "$work/src" "$mib"
    (cd "$work/src" && zip -q -6 -r "$archive.part" .)
    mv "$archive.part" "$archive"
    rm -rf "$work/src"
fi
"$build/mksfx" --stub "$stub" --zip "$archive" --out "$work/big.exe" >/dev/null

# measure NAME COMMAND...: one run into a fresh folder; appends
# "NAME wall-seconds peak-KiB user-seconds system-seconds".
measure() {
    name=$1
    shift
    rm -rf "$work/out-$name"
    mkdir -p "$work/out-$name"
    sync
    /usr/bin/time -f "%e %M %U %S" -o "$work/time-$name" "$@" >/dev/null 2>"$work/err-$name" || {
        echo "unzip_e2e: $name failed:" >&2
        cat "$work/err-$name" >&2
        exit 1
    }
    echo "$name $(cat "$work/time-$name")" >>"$work/results"
}

out_windows=$(echo "$work/out-sfxrun" | sed 's|/|\\|g')
: >"$work/results"
round=0
while [ "$round" -lt "$rounds" ]; do
    measure sfxrun "$build/sfxrun" "$work/big.exe" "/AUTO Z:$out_windows"
    measure unzip unzip -o -q "$archive" -d "$work/out-unzip"
    if command -v 7z >/dev/null 2>&1; then
        measure 7z 7z x -y -bd "-o$work/out-7z" "$archive"
    fi
    round=$((round + 1))
done
if ! diff -rq "$work/out-unzip" "$work/out-sfxrun" >/dev/null; then
    echo "unzip_e2e: sfxrun's tree differs from unzip's" >&2
    exit 1
fi

files=$(unzip -Z1 "$archive" | grep -vc '/$')
unpacked=$(du -sm "$work/out-unzip" | cut -f1)
echo "archive: $(du -m "$archive" | cut -f1) MiB, $files files, $unpacked MiB unpacked"
echo "best of $rounds runs each:"
awk '
    !($1 in wall) { order[++n] = $1 }
    !($1 in wall) || $2 < wall[$1] { wall[$1] = $2; peak[$1] = $3; cpu[$1] = $4 + $5 }
    END {
        printf "%-8s %8s %8s %9s %11s %10s %11s\n", "tool", "wall s", "cpu s", "peak MiB",
               "wall ratio", "cpu ratio", "peak ratio"
        ours = order[1]
        for (i = 1; i <= n; i++) {
            t = order[i]
            printf "%-8s %8.2f %8.2f %9.1f %11.2f %10.2f %11.2f\n", t, wall[t], cpu[t],
                   peak[t] / 1024, wall[t] / (wall[ours] > 0 ? wall[ours] : 0.01),
                   cpu[t] / (cpu[ours] > 0 ? cpu[ours] : 0.01), peak[t] / peak[ours]
        }
    }' "$work/results"
rm -rf "$work/out-sfxrun" "$work/out-unzip" "$work/out-7z"
