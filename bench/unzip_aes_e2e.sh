#!/bin/sh
# End to end with AES-256: the large mixed tree of unzip_e2e.sh (over 200 MiB
# unpacked, made deterministically and kept between runs), archived once by 7z with
# -mem=AES256, unzipped by sfxrun through a self-extractor and by 7z in the same
# run. Prints each one's best wall and processor time and the ratio 7z / sfxrun
# (above 1: we are faster), then the real stub's wall time under Wine on the same
# archive, the password typed into its dialog by the test driver. Settings: see
# bench/lib/e2e_common.sh.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
bench=unzip_aes_e2e
. "$root/bench/lib/e2e_common.sh"
password=bench-password

e2e_require "$build/sfxrun" "$build/mksfx" "$stub" /usr/bin/time
if ! command -v 7z >/dev/null 2>&1; then
    echo "$bench: 7z is not installed (make deps); skipped" >&2
    exit 0
fi
mkdir -p "$work"
archive=$work/aes256-$mib.zip
if [ ! -f "$archive" ]; then
    echo "making $archive (once)..."
    e2e_tree "$work/src-aes" "$mib"
    (cd "$work/src-aes" && 7z a -bd -tzip -mx=5 -mem=AES256 "-p$password" "$archive.part.zip" . >/dev/null)
    mv "$archive.part.zip" "$archive"
    rm -rf "$work/src-aes"
fi
"$build/mksfx" --stub "$stub" --zip "$archive" --out "$work/aes.exe" >/dev/null
echo "$password" >"$work/aes-password"

out_prefix=$work/aes-out-
results=$work/aes-results
out_windows=$(echo "${out_prefix}sfxrun" | sed 's|/|\\|g')
: >"$results"
round=0
while [ "$round" -lt "$rounds" ]; do
    e2e_measure sfxrun "$build/sfxrun" --password-file "$work/aes-password" "$work/aes.exe" \
        "/AUTO Z:$out_windows"
    e2e_measure 7z 7z x -y -bd "-p$password" "-o${out_prefix}7z" "$archive"
    round=$((round + 1))
done
if ! diff -rq "${out_prefix}7z" "${out_prefix}sfxrun" >/dev/null; then
    echo "$bench: sfxrun's tree differs from 7z's" >&2
    exit 1
fi
echo "archive: $(du -m "$archive" | cut -f1) MiB of AES-256 entries, $(du -sm "${out_prefix}7z" | cut -f1) MiB unpacked"
echo "best of $rounds runs each:"
e2e_table "$results"

# The 64-bit stub under Wine, the password typed by the test driver.
driver=$root/build/win64/sfxdriver.exe
if [ -f "$stub64" ] && [ -f "$driver" ] && [ -x /usr/lib/wine/wine64 ]; then
    "$build/mksfx" --stub "$stub64" --zip "$archive" --out "$work/aes-wine.exe" >/dev/null
    rm -rf "${out_prefix}wine"
    mkdir -p "${out_prefix}wine"
    cat >"$work/aes-driver.txt" <<SCRIPT
timeout 3600
start "$(e2e_winpath "$work/aes-wine.exe")" /AUTO $(e2e_winpath "${out_prefix}wine")
wait-window caption="Tarvix Self-Extractor - Password"
type 402 $password
press ok
wait-exit
SCRIPT
    if e2e_timed e2e_wine64 "$driver" "$(e2e_winpath "$work/aes-driver.txt")" &&
        diff -rq "${out_prefix}7z" "${out_prefix}wine" >/dev/null; then
        echo "stub under Wine (64-bit, /AUTO, password typed): $seconds s wall"
    else
        echo "stub under Wine: not measured: the run under Wine failed or its tree differs from 7z's"
    fi
    rm -rf "${out_prefix}wine"
else
    echo "stub under Wine: not measured: no 64-bit stub, test driver or wine64"
fi
rm -rf "${out_prefix}sfxrun" "${out_prefix}7z"
