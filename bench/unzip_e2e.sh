#!/bin/sh
# End to end: one large archive (a few thousand files of mixed kinds, over 200 MiB
# unpacked, made deterministically and kept between runs) unzipped by sfxrun
# through a self-extractor, by unzip and by 7z, in the same run. Prints each one's
# wall time, processor time (user and system) and peak memory, and the ratios
# theirs / ours (above 1: we are faster or smaller). Wall time on a shared machine
# follows the disk; processor time is the steadier figure. Beside the table: the
# system calls of one more run of each tool (strace -c -f); the real stub's wall
# time under Wine on the same archive beside the floor's (floor_writer: the same
# folders and files written with plain calls under the same Wine), the best of
# as many rounds of the two in turn, and their ratio; and the stub's Win32 calls per unzipped file, counted in Wine's relay
# trace of a smaller archive. Settings: see bench/lib/e2e_common.sh, and
#
#   BENCH_RELAY_MIB  the unpacked size of the traced archive in MiB; default 15
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
bench=unzip_e2e
. "$root/bench/lib/e2e_common.sh"
relay_mib=${BENCH_RELAY_MIB:-15}

e2e_require "$build/sfxrun" "$build/mksfx" "$stub" /usr/bin/time
mkdir -p "$work"
archive=$work/big2-$mib.zip # the name changes with the generator
if [ ! -f "$archive" ]; then
    echo "making $archive (once)..."
    e2e_tree "$work/src" "$mib"
    (cd "$work/src" && zip -q -6 -r "$archive.part" .)
    mv "$archive.part" "$archive"
    rm -rf "$work/src"
fi
"$build/mksfx" --stub "$stub" --zip "$archive" --out "$work/big.exe" >/dev/null

out_prefix=$work/out-
results=$work/results
out_windows=$(echo "$work/out-sfxrun" | sed 's|/|\\|g')
: >"$results"
round=0
while [ "$round" -lt "$rounds" ]; do
    e2e_measure sfxrun "$build/sfxrun" "$work/big.exe" "/AUTO Z:$out_windows"
    e2e_measure unzip unzip -o -q "$archive" -d "$work/out-unzip"
    if command -v 7z >/dev/null 2>&1; then
        e2e_measure 7z 7z x -y -bd "-o$work/out-7z" "$archive"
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
    }' "$results"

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

# The real stub under Wine beside the floor (bench/lib/e2e_common.sh).
reason=""
if [ -f "$stub64" ]; then
    "$build/mksfx" --stub "$stub64" --zip "$archive" --out "$work/big-wine.exe" >/dev/null
    e2e_manifest "$archive" >"$work/floor-manifest"
fi
e2e_wine_floor "$work/big-wine.exe" "$work/floor-manifest" "$work/out-unzip"
if [ -z "$reason" ]; then
    sfxrun_wall=$(awk '$1 == "sfxrun" && (best == "" || $2 < best) { best = $2 } END { print best }' "$results")
    echo "under Wine (wine64, one kept session, best of $rounds runs each; a program's start in it:" \
        "floor $start_seconds s, stub $stub_start_seconds s):"
    printf "%-8s %8s\n" program "wall s"
    printf "%-8s %8s   the PE32+ stub, /AUTO (the PE32 stub is not timed); sfxrun %s s in the same run\n" \
        stub "$stub_seconds" "$sfxrun_wall"
    printf "%-8s %8s   floor_writer: the same folders and files, plain calls, 64 KiB writes\n" \
        floor "$floor_seconds"
    awk -v s="$stub_seconds" -v f="$floor_seconds" 'BEGIN {
        printf "stub / floor: %.2f (goal: at most 1.5)\n", s / (f > 0 ? f : 0.01) }'
else
    echo "stub and floor under Wine: not measured: $reason"
fi

# The stub's Win32 calls per unzipped file: Wine's relay trace of one /AUTO run on
# a smaller archive of the same kind, restricted (RelayInclude) to the calls that
# the budget names and (RelayFromInclude) to the stub's imports. Wine's own
# programs and DLLs still show calls they look up themselves, so only calls of
# the stub's process (+pid) that return into the stub's image (+loaddll gives its
# base, the PE header its size) count. PeekMessage is counted per 64 KiB piece
# written, a file's size over 64 KiB rounded up and at least one, so that a check
# per small file is within the budget. Lookups that walk the path grow with the
# target folder's depth, printed beside them. The settings live in a Wine prefix
# of the benchmark's own, so that no test ever runs with them.
relay_calls="FindFirstFileA;FindFirstFileW;FindFirstFileExA;FindFirstFileExW"
relay_calls="$relay_calls;GetFileAttributesA;GetFileAttributesW;GetFileAttributesExA;GetFileAttributesExW"
relay_calls="$relay_calls;GetDriveTypeA;GetDriveTypeW;PeekMessageA;PeekMessageW;GetProcAddress"
relay_calls="$relay_calls;_lread;ReadFile;_lwrite;WriteFile"
relay_archive=$work/relay-$relay_mib.zip
relay_exe=$work/relaystub.exe # the module name RelayFromInclude names
reason=""
if [ ! -f "$stub64" ]; then
    reason="there is no PE32+ stub ($stub64)"
elif [ ! -x /usr/lib/wine/wine64 ]; then
    reason="wine64 is not installed"
elif ! command -v x86_64-w64-mingw32-objdump >/dev/null 2>&1; then
    reason="x86_64-w64-mingw32-objdump is not installed (make deps)"
fi
if [ -z "$reason" ]; then
    if [ ! -f "$relay_archive" ]; then
        e2e_tree "$work/src-relay" "$relay_mib"
        (cd "$work/src-relay" && zip -q -6 -r "$relay_archive.part" .)
        mv "$relay_archive.part" "$relay_archive"
        rm -rf "$work/src-relay"
    fi
    "$build/mksfx" --stub "$stub64" --zip "$relay_archive" --out "$relay_exe" >/dev/null
    SFX_WINEPREFIX=$work/wineprefix64-relay
    export SFX_WINEPREFIX
    cat >"$work/relay.reg" <<REG
REGEDIT4

[HKEY_CURRENT_USER\\Software\\Wine\\Debug]
"RelayInclude"="$relay_calls"
"RelayFromInclude"="$(basename "$relay_exe")"
REG
    rm -rf "$work/out-relay"
    mkdir -p "$work/out-relay"
    if ! e2e_wine64 regedit /S "$(e2e_winpath "$work/relay.reg")" >/dev/null 2>&1; then
        reason="regedit failed in $SFX_WINEPREFIX"
    elif ! WINEDEBUG=+pid,+relay,+loaddll bash "$wine_env" --arch 64 run "$relay_exe" /AUTO \
        "$(e2e_winpath "$work/out-relay")" >/dev/null 2>"$work/relay-trace"; then
        reason="the stub failed under the relay trace (see $work/relay-trace)"
    fi
    unset SFX_WINEPREFIX
    rm -rf "$work/out-relay"
fi
if [ -z "$reason" ]; then
    image_size=$(x86_64-w64-mingw32-objdump -p "$relay_exe" | awk '$1 == "SizeOfImage" { print $2 }')
    unzip -Zl "$relay_archive" | awk -v trace="$work/relay-trace" -v module="$(basename "$relay_exe")" \
        -v size="$image_size" -v depth="$(echo "$work/out-relay" | tr -cd / | wc -c)" '
        function number(hex,    i, n) {
            n = 0
            hex = tolower(hex)
            for (i = 1; i <= length(hex); i++) n = n * 16 + index("0123456789abcdef", substr(hex, i, 1)) - 1
            return n
        }
        NF >= 10 && $1 ~ /^d/ { folders++ }
        NF >= 10 && $1 ~ /^-/ {
            files++
            bytes += $4
            pieces += $4 > 65536 ? int(($4 + 65535) / 65536) : 1
        }
        END {
            while ((getline line < trace) > 0) {
                if (pid == "" && line ~ /:trace:loaddll:.* Loaded / && index(tolower(line), "\\\\" module "\" at ")) {
                    pid = substr(line, 1, index(line, ":") - 1)
                    match(line, / at [0-9a-fA-F]+/)
                    base = number(substr(line, RSTART + 4, RLENGTH - 4))
                    continue
                }
                if (pid == "" || substr(line, 1, length(pid) + 1) != pid ":") continue
                if (!match(line, /:Call [A-Za-z0-9_]+\.[A-Za-z0-9_]+\(/)) continue
                name = substr(line, RSTART + 6, RLENGTH - 7)
                sub(/^[^.]*\./, "", name)
                if (!match(line, / ret=[0-9a-fA-F]+$/)) continue
                at = number(substr(line, RSTART + 5, RLENGTH - 5))
                if (at < base || at >= base + number(size)) continue
                if (name ~ /^(FindFirstFile|GetFileAttributes)/) lookups++
                else if (name ~ /^GetDriveType/) drives++
                else if (name ~ /^PeekMessage/) peeks++
                else if (name == "GetProcAddress") procs++
                else if (name == "_lread" || name == "ReadFile") reads++
                else if (name == "_lwrite" || name == "WriteFile") writes++
            }
            if (pid == "") { print "stub calls: not counted: the trace does not show the stub loaded"; exit }
            if (files == 0) { print "stub calls: not counted: no files in the traced archive"; exit }
            printf "the stub'"'"'s calls per unzipped file (relay trace: %d files, %d folder entries, %.1f MiB,\n", files, folders, bytes / 1048576
            printf "into a folder %d levels deep):\n", depth
            printf "%-34s %9s %9s\n", "call", "measured", "budget"
            printf "%-34s %9.2f %9s\n", "directory lookups", lookups / files, "<= 2"
            printf "%-34s %9.2f %9s\n", "GetDriveType", drives / files, "0"
            printf "%-34s %9.2f %9s\n", "PeekMessage per 64 KiB written", peeks / pieces, "<= 1"
            printf "%-34s %9.2f %9s\n", "GetProcAddress", procs / files, "0"
            printf "%-34s %9.2f %9s\n", "archive reads", reads / files, "-"
            printf "%-34s %9.2f %9s\n", "writes", writes / files, "-"
        }'
else
    echo "stub calls: not counted: $reason"
fi
rm -rf "$work/out-sfxrun" "$work/out-unzip" "$work/out-7z"
