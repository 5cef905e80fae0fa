# Shared by the end-to-end benchmarks (bench/unzip_e2e.sh, bench/unzip_aes_e2e.sh;
# scripts/bench.sh runs only bench/*.sh, so this is not a benchmark of its own).
# Sourced with $root (the repository) and $bench (the benchmark's name, for its
# messages) set. Settings, from the environment:
#
#   BUILD_DIR    the native build (sfxrun, mksfx); default build/native
#   SFX_STUB     the bare stub; default build/win32/sfxstub.exe
#   BENCH_MIB    the unpacked size in MiB; default 200
#   BENCH_WORK   where the archives and the trees go; default $BUILD_DIR/bench-unzip
#   BENCH_ROUNDS how many times each tool runs (the fastest run counts); default 3
build=${BUILD_DIR:-$root/build/native}
stub=${SFX_STUB:-$root/build/win32/sfxstub.exe}
mib=${BENCH_MIB:-200}
work=${BENCH_WORK:-$build/bench-unzip}
rounds=${BENCH_ROUNDS:-3}
# Under Wine only the PE32+ stub is timed: where the kernel refuses 32-bit
# programs the PE32 stub runs through an emulator, whose time is not the stub's.
wine_env=$root/scripts/wine-env.sh
stub64=$root/build/win64/sfxstub64.exe

# e2e_require FILE...: ends the benchmark, as skipped, when one of them is missing.
e2e_require() {
    for needed in "$@"; do
        if [ ! -e "$needed" ]; then
            echo "$bench: $needed is missing; skipped" >&2
            exit 0
        fi
    done
}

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
