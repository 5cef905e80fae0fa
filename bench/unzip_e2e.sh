#!/bin/sh
# End to end: one large archive (a few thousand files of mixed kinds, over 200 MiB
# unpacked, made deterministically and kept between runs) unzipped by sfxrun
# through a self-extractor, by unzip and by 7z, in the same run. Prints each one's
# wall time, processor time (user and system) and peak memory, and the ratios
# theirs / ours (above 1: we are faster or smaller). Wall time on a shared machine
# follows the disk; processor time is the steadier figure. Beside the table: the
# system calls of one more run of each tool (strace -c -f), and the real stub's
# wall time under Wine on the same archive, or why it was not measured.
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

# syscalls NAME COMMAND...: one run under strace -c -f into a fresh folder; prints
# the total and the calls that dominate an extraction.
syscalls() {
    name=$1
    shift
    rm -rf "$work/out-$name"
    mkdir -p "$work/out-$name"
    strace -c -f -o "$work/strace-$name" "$@" >/dev/null 2>&1 || {
        echo "unzip_e2e: $name failed under strace" >&2
        return 0
    }
    # Columns: % time, seconds, usecs/call, calls, [errors,] syscall.
    awk -v tool="$name" '
        $NF == "total" { total = $4 }
        $NF ~ /^(newfstatat|write|read|getdents64|openat|lseek)$/ { count[$NF] = $4 }
        END {
            printf "%-8s %8s %11s %8s %8s %11s %8s %8s\n", tool, total, count["newfstatat"] + 0,
                   count["write"] + 0, count["read"] + 0, count["getdents64"] + 0,
                   count["openat"] + 0, count["lseek"] + 0
        }' "$work/strace-$name"
}
if command -v strace >/dev/null 2>&1; then
    echo "system calls of one run each (strace -c -f):"
    printf "%-8s %8s %11s %8s %8s %11s %8s %8s\n" tool total newfstatat write read getdents64 \
        openat lseek
    syscalls sfxrun "$build/sfxrun" "$work/big.exe" "/AUTO Z:$out_windows"
    syscalls unzip unzip -o -q "$archive" -d "$work/out-unzip"
    if command -v 7z >/dev/null 2>&1; then
        syscalls 7z 7z x -y -bd "-o$work/out-7z" "$archive"
    fi
else
    echo "system calls: not measured: strace is not installed (make deps)"
fi

# The real stub under Wine, /AUTO into a fresh folder, beside sfxrun's best wall
# time: always the PE32+ stub under wine64. The PE32 stub is never timed: where the
# kernel refuses 32-bit programs it runs through an emulator, whose time is not
# the stub's.
wine_env=$root/scripts/wine-env.sh
stub64=$root/build/win64/sfxstub64.exe
wine_stub=$stub64 wine_arch=64
reason=""
if [ ! -f "$stub64" ]; then
    reason="there is no PE32+ stub ($stub64)"
elif [ ! -x /usr/lib/wine/wine64 ]; then
    reason="wine64 is not installed"
fi
if [ -z "$reason" ]; then
    "$build/mksfx" --stub "$wine_stub" --zip "$archive" --out "$work/big-wine.exe" >/dev/null
    rm -rf "$work/out-wine"
    mkdir -p "$work/out-wine"
    wine_out=$(bash "$wine_env" winpath "$work/out-wine")
    start=$(date +%s.%N)
    if bash "$wine_env" --arch "$wine_arch" run "$work/big-wine.exe" /AUTO "$wine_out" \
        >/dev/null 2>&1 && diff -rq "$work/out-unzip" "$work/out-wine" >/dev/null; then
        end=$(date +%s.%N)
        sfxrun_wall=$(awk '$1 == "sfxrun" && (best == "" || $2 < best) { best = $2 } END { print best }' "$work/results")
        awk -v s="$start" -v e="$end" -v r="$sfxrun_wall" -v a="$wine_arch" 'BEGIN {
            printf "stub under Wine (the PE32+ stub under wine%s, /AUTO; the PE32 stub is not timed): %.2f s wall, sfxrun %.2f s in the same run\n",
                   a, e - s, r }'
    else
        echo "stub under Wine: not measured: the run under Wine failed or its tree differs from unzip's"
    fi
    rm -rf "$work/out-wine"
else
    echo "stub under Wine: not measured: $reason"
fi
rm -rf "$work/out-sfxrun" "$work/out-unzip" "$work/out-7z"
