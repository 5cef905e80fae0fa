# Shared by the end-to-end benchmarks (bench/unzip_e2e.sh, bench/unzip_aes_e2e.sh,
# bench/solid_unzip.sh; scripts/bench.sh runs only bench/*.sh, so this is not a
# benchmark of its own).
# Sourced with $root (the repository) and $bench (the benchmark's name, for its
# messages) set. Settings, from the environment:
#
#   BUILD_DIR    the native build (sfxrun, mksfx); default build/native
#   SFX_STUB     the bare stub; default build/win32/sfxstub.exe
#   BENCH_MIB    the unpacked size in MiB; default 200
#   BENCH_WORK   where the archives and the trees go; default $BUILD_DIR/bench-unzip
#   BENCH_ROUNDS how many times each tool runs (the fastest run counts); default 3
#
# The benchmarks run tools from inside the folders they make, so a relative path
# given here is taken from where the benchmark was started and made absolute first.
e2e_absolute() {
    case $1 in
    /*) echo "$1" ;;
    *) echo "$PWD/$1" ;;
    esac
}
build=$(e2e_absolute "${BUILD_DIR:-$root/build/native}")
stub=$(e2e_absolute "${SFX_STUB:-$root/build/win32/sfxstub.exe}")
mib=${BENCH_MIB:-200}
work=$(e2e_absolute "${BENCH_WORK:-$build/bench-unzip}")
rounds=${BENCH_ROUNDS:-3}
# Under Wine only the PE32+ stub is timed: where the kernel refuses 32-bit
# programs the PE32 stub runs through an emulator, whose time is not the stub's.
wine_env=$root/scripts/wine-env.sh
stub64=$root/build/win64/sfxstub64.exe

. "$root/bench/lib/require.sh"
# e2e_require FILE...: ends the benchmark, as skipped, when one of them is missing.
e2e_require() { bench_require "$@"; }

# e2e_tree DIR MIB: the large deterministic tree of mixed files, made afresh.
e2e_tree() {
    rm -rf "$1"
    python3 "$root/tests/extract/fixtures.py" big "$1" "$2"
}

# e2e_measure NAME COMMAND...: one run into the fresh folder $out_prefix$NAME;
# appends "NAME wall-seconds peak-KiB user-seconds system-seconds" to $results.
e2e_measure() {
    name=$1
    shift
    rm -rf "$out_prefix$name"
    mkdir -p "$out_prefix$name"
    sync
    /usr/bin/time -f "%e %M %U %S" -o "$work/$bench.time" "$@" >/dev/null 2>"$work/$bench.err" \
        </dev/null || {
        echo "$bench: $name failed:" >&2
        cat "$work/$bench.err" >&2
        exit 1
    }
    echo "$name $(cat "$work/$bench.time")" >>"$results"
}

# e2e_timed COMMAND...: runs it with its output discarded; sets $seconds to its
# wall time and returns its status.
e2e_timed() {
    e2e_start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    e2e_status=$?
    seconds=$(awk -v s="$e2e_start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.2f", e - s }')
    return $e2e_status
}

# e2e_wine64 ARGS...: wine-env.sh run under wine64.
e2e_wine64() { bash "$wine_env" --arch 64 run "$@"; }
e2e_winpath() { bash "$wine_env" winpath "$1"; }
# e2e_table RESULTS: the best run of each tool in RESULTS (e2e_measure's lines),
# its wall and processor time, and each over the first tool's.
e2e_table() {
    awk '
        !($1 in wall) { order[++n] = $1 }
        !($1 in wall) || $2 < wall[$1] { wall[$1] = $2; cpu[$1] = $4 + $5 }
        END {
            printf "%-8s %8s %8s %11s %10s\n", "tool", "wall s", "cpu s", "wall ratio", "cpu ratio"
            ours = order[1]
            for (i = 1; i <= n; i++) {
                t = order[i]
                printf "%-8s %8.2f %8.2f %11.2f %10.2f\n", t, wall[t], cpu[t],
                       wall[t] / (wall[ours] > 0 ? wall[ours] : 0.01),
                       cpu[t] / (cpu[ours] > 0 ? cpu[ours] : 0.01)
            }
        }' "$1"
}

# e2e_manifest ARCHIVE: floor_writer's list of what ARCHIVE unpacks to, in its
# order, each folder before what it holds.
e2e_manifest() {
    python3 - "$1" <<'PY'
import sys, zipfile
made = set()
for entry in zipfile.ZipFile(sys.argv[1]).infolist():
    parts = entry.filename.rstrip("/").split("/")
    for depth in range(1, len(parts) + (1 if entry.is_dir() else 0)):
        folder = "/".join(parts[:depth])
        if folder not in made:
            made.add(folder)
            print("D", folder)
    if not entry.is_dir():
        print("F", entry.file_size, entry.filename)
PY
}
# e2e_listing DIR: every folder and file under DIR with the files' sizes, sorted.
e2e_listing() { (cd "$1" && find . \( -type d -printf 'D %p\n' \) -o -printf 'F %s %p\n' | sort); }
# e2e_lower A B: the lower of two times, A possibly empty.
e2e_lower() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }
# e2e_wine_floor SFX MANIFEST REFERENCE: the real PE32+ stub (SFX, made with it)
# /AUTO into a fresh folder, beside the floor: the same folders and files
# (MANIFEST, e2e_manifest's) written by floor_writer with plain calls under the
# same Wine, each tree checked against REFERENCE. Both run in one kept Wine
# session, started before the timing, so that each pays only a program's start,
# not the session's; the best of $rounds runs of the two in turn counts. Sets
# stub_seconds, floor_seconds, stub_start_seconds and start_seconds, or reason.
e2e_wine_floor() {
    floor=$root/build/win64/floor_writer.exe
    reason=""
    if [ ! -f "$stub64" ]; then
        reason="there is no PE32+ stub ($stub64)"
    elif [ ! -f "$floor" ]; then
        reason="there is no floor program ($floor)"
    elif [ ! -x /usr/lib/wine/wine64 ]; then
        reason="wine64 is not installed"
    fi
    [ -z "$reason" ] || return 0
    : >"$work/floor-empty"
    export SFX_WINE_KEEP=600
    rm -rf "$work/out-floor" "$work/out-wine"
    mkdir -p "$work/out-floor" "$work/out-wine"
    floor_seconds=""
    stub_seconds=""
    floor_run() { e2e_wine64 "$floor" "$(e2e_winpath "$1")" "$(e2e_winpath "$work/out-floor")"; }
    stub_run() { e2e_wine64 "$1" /AUTO "$(e2e_winpath "$work/out-wine")"; }
    # The session's first program with a window makes Wine's desktop, which a
    # user's system has already; so each program starts once before the timing,
    # the stub on a self-extractor of one small file, and their second starts are
    # the starts printed.
    python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1], "w").writestr("warm.txt", "x\n")' \
        "$work/warm.zip"
    "$build/mksfx" --stub "$stub64" --zip "$work/warm.zip" --out "$work/warm.exe" >/dev/null
    if ! floor_run "$work/floor-empty" >/dev/null 2>&1; then
        reason="floor_writer does not run under wine64"
    elif ! stub_run "$work/warm.exe" >/dev/null 2>&1; then
        reason="the stub does not run under wine64"
    else
        e2e_timed floor_run "$work/floor-empty"
        start_seconds=$seconds
        rm -rf "$work/out-wine"
        mkdir -p "$work/out-wine"
        e2e_timed stub_run "$work/warm.exe"
        stub_start_seconds=$seconds
        # Rounds of the floor and the stub in turn; the best of each counts, as for
        # the tools above.
        round=0
        while [ -z "$reason" ] && [ "$round" -lt "$rounds" ]; do
            rm -rf "$work/out-floor"
            mkdir -p "$work/out-floor"
            sync
            if e2e_timed floor_run "$2" &&
                [ "$(e2e_listing "$work/out-floor")" = "$(e2e_listing "$3")" ]; then
                floor_seconds=$(e2e_lower "$floor_seconds" "$seconds")
            else
                reason="floor_writer failed or its tree differs from the reference"
            fi
            rm -rf "$work/out-floor" "$work/out-wine"
            mkdir -p "$work/out-wine"
            sync
            if [ -z "$reason" ] && e2e_timed stub_run "$1" &&
                diff -rq "$3" "$work/out-wine" >/dev/null; then
                stub_seconds=$(e2e_lower "$stub_seconds" "$seconds")
            elif [ -z "$reason" ]; then
                reason="the stub's run under Wine failed or its tree differs from the reference"
            fi
            rm -rf "$work/out-wine"
            round=$((round + 1))
        done
    fi
    bash "$wine_env" --arch 64 end || true
    unset SFX_WINE_KEEP
}
