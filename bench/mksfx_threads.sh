#!/bin/sh
# mksfx on one thread and on all the machine's processors: the same large tree
# (a few thousand files of mixed kinds, made deterministically and kept between
# runs) built at level 12 both ways in the same run. Prints the best wall and
# processor times of each and the ratio all / one (below 1: the threads pay),
# and checks that both made the same file.
#
#   BUILD_DIR    the native build (mksfx); default build/native
#   SFX_STUB     the bare stub; default build/win32/sfxstub.exe
#   BENCH_MIB    the tree's size in MiB; default 200
#   BENCH_WORK   where the tree and the outputs go; default $BUILD_DIR/bench-mksfx
#   BENCH_ROUNDS how many times each build runs (the fastest run counts); default 3
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${BUILD_DIR:-$root/build/native}")
stub=$(realpath -m "${SFX_STUB:-$root/build/win32/sfxstub.exe}")
mib=${BENCH_MIB:-200}
work=$(realpath -m "${BENCH_WORK:-$build/bench-mksfx}")
rounds=${BENCH_ROUNDS:-3}
bench=mksfx_threads
. "$root/bench/lib/mixed_tree.sh"

bench_require "$build/mksfx" "$stub" /usr/bin/time
mkdir -p "$work"
mixed_tree "$work" "$mib"
processors=$(nproc)
# Other work on the machine takes processors from the threads: the ratio means
# most when the load stays below one.
load=$(cut -d' ' -f1-3 /proc/loadavg)

# measure NAME THREADS: one build; appends "NAME wall-seconds user-seconds system-seconds".
measure() {
    /usr/bin/time -f "%e %U %S" -o "$work/time-$1" "$build/mksfx" --stub "$stub" --quiet \
        --threads "$2" --out "$work/$1.exe" "$tree" 2>"$work/err-$1" || {
        echo "mksfx_threads: the build on $2 threads failed:" >&2
        cat "$work/err-$1" >&2
        exit 1
    }
    echo "$1 $(cat "$work/time-$1")" >>"$work/results"
}

: >"$work/results"
round=0
while [ "$round" -lt "$rounds" ]; do
    measure one 1
    measure all "$processors"
    round=$((round + 1))
done
if ! cmp -s "$work/one.exe" "$work/all.exe"; then
    echo "mksfx_threads: the builds on 1 and on $processors threads differ" >&2
    exit 1
fi

files=$(find "$tree" -type f | wc -l)
echo "tree: $(du -sm "$tree" | cut -f1) MiB, $files files; level 12; $processors processors;" \
    "output $(du -m "$work/all.exe" | cut -f1) MiB, the same from both"
echo "best of $rounds runs each (load average at the start: $load):"
awk -v n="$processors" '
    !($1 in wall) || $2 < wall[$1] { wall[$1] = $2; cpu[$1] = $3 + $4 }
    END {
        printf "%-12s %8s %8s %11s\n", "threads", "wall s", "cpu s", "wall ratio"
        printf "%-12s %8.2f %8.2f %11.2f\n", "1", wall["one"], cpu["one"], 1
        printf "%-12s %8.2f %8.2f %11.2f\n", n, wall["all"], cpu["all"],
               wall["all"] / (wall["one"] > 0 ? wall["one"] : 0.01)
    }' "$work/results"
rm -f "$work/one.exe" "$work/all.exe"
