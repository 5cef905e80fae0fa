#!/bin/sh
# End to end with AES-256: the large mixed tree of unzip_e2e.sh (over 200 MiB
# unpacked, made deterministically and kept between runs), archived once by 7z with
# -mem=AES256, unzipped by sfxrun through a self-extractor and by 7z in the same
# run. Prints each one's best wall and processor time and the ratio 7z / sfxrun
# (above 1: we are faster), then the real stub's wall time under Wine on the same
# archive, the password typed into its dialog by the test driver.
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
password=bench-password

for needed in "$build/sfxrun" "$build/mksfx" "$stub" /usr/bin/time; do
    if [ ! -e "$needed" ]; then
        echo "unzip_aes_e2e: $needed is missing; skipped" >&2
        exit 0
    fi
done
if ! command -v 7z >/dev/null 2>&1; then
    echo "unzip_aes_e2e: 7z is not installed (make deps); skipped" >&2
    exit 0
fi
mkdir -p "$work"
archive=$work/aes256-$mib.zip
if [ ! -f "$archive" ]; then
    echo "making $archive (once)..."
    rm -rf "$work/src-aes"
    python3 "$root/tests/extract/fixtures.py" big "$work/src-aes" "$mib"
    (cd "$work/src-aes" && 7z a -bd -tzip -mx=5 -mem=AES256 "-p$password" "$archive.part.zip" . >/dev/null)
    mv "$archive.part.zip" "$archive"
    rm -rf "$work/src-aes"
fi
"$build/mksfx" --stub "$stub" --zip "$archive" --out "$work/aes.exe" >/dev/null
echo "$password" >"$work/aes-password"

# measure NAME COMMAND...: one run into a fresh folder; appends
# "NAME wall-seconds user-seconds system-seconds".
measure() {
    name=$1
    shift
    rm -rf "$work/aes-out-$name"
    mkdir -p "$work/aes-out-$name"
    sync
    /usr/bin/time -f "%e %U %S" -o "$work/aes-time" "$@" >/dev/null 2>"$work/aes-err" </dev/null || {
        echo "unzip_aes_e2e: $name failed:" >&2
        cat "$work/aes-err" >&2
        exit 1
    }
    echo "$name $(cat "$work/aes-time")" >>"$work/aes-results"
}

out_windows=$(echo "$work/aes-out-sfxrun" | sed 's|/|\\|g')
: >"$work/aes-results"
round=0
while [ "$round" -lt "$rounds" ]; do
    measure sfxrun "$build/sfxrun" --password-file "$work/aes-password" "$work/aes.exe" \
        "/AUTO Z:$out_windows"
    measure 7z 7z x -y -bd "-p$password" "-o$work/aes-out-7z" "$archive"
    round=$((round + 1))
done
if ! diff -rq "$work/aes-out-7z" "$work/aes-out-sfxrun" >/dev/null; then
    echo "unzip_aes_e2e: sfxrun's tree differs from 7z's" >&2
    exit 1
fi
echo "archive: $(du -m "$archive" | cut -f1) MiB of AES-256 entries, $(du -sm "$work/aes-out-7z" | cut -f1) MiB unpacked"
echo "best of $rounds runs each:"
awk '
    !($1 in wall) { order[++n] = $1 }
    !($1 in wall) || $2 < wall[$1] { wall[$1] = $2; cpu[$1] = $3 + $4 }
    END {
        printf "%-8s %8s %8s %11s %10s\n", "tool", "wall s", "cpu s", "wall ratio", "cpu ratio"
        for (i = 1; i <= n; i++) {
            t = order[i]
            printf "%-8s %8.2f %8.2f %11.2f %10.2f\n", t, wall[t], cpu[t],
                   wall[t] / (wall["sfxrun"] > 0 ? wall["sfxrun"] : 0.01),
                   cpu[t] / (cpu["sfxrun"] > 0 ? cpu["sfxrun"] : 0.01)
        }
    }' "$work/aes-results"

# The 64-bit stub under Wine, the password typed by the test driver.
stub64=$root/build/win64/sfxstub64.exe
driver=$root/build/win64/sfxdriver.exe
if [ -f "$stub64" ] && [ -f "$driver" ] && [ -x /usr/lib/wine/wine64 ]; then
    "$build/mksfx" --stub "$stub64" --zip "$archive" --out "$work/aes-wine.exe" >/dev/null
    rm -rf "$work/aes-out-wine"
    mkdir -p "$work/aes-out-wine"
    wine_env=$root/scripts/wine-env.sh
    winpath() { bash "$wine_env" winpath "$1"; }
    cat >"$work/aes-driver.txt" <<SCRIPT
timeout 3600
start "$(winpath "$work/aes-wine.exe")" /AUTO $(winpath "$work/aes-out-wine")
wait-window caption="Tarvix Self-Extractor - Password"
type 402 $password
press ok
wait-exit
SCRIPT
    start=$(date +%s.%N)
    if bash "$wine_env" --arch 64 run "$driver" "$(winpath "$work/aes-driver.txt")" >/dev/null 2>&1 &&
        diff -rq "$work/aes-out-7z" "$work/aes-out-wine" >/dev/null; then
        end=$(date +%s.%N)
        awk -v s="$start" -v e="$end" 'BEGIN {
            printf "stub under Wine (64-bit, /AUTO, password typed): %.2f s wall\n", e - s }'
    else
        echo "stub under Wine: not measured: the run under Wine failed or its tree differs from 7z's"
    fi
    rm -rf "$work/aes-out-wine"
else
    echo "stub under Wine: not measured: no 64-bit stub, test driver or wine64"
fi
rm -rf "$work/aes-out-sfxrun" "$work/aes-out-7z"
