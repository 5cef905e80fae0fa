#!/bin/sh
# Making a solid download: mksfx --solid on all the machine's processors beside
# 7z a -t7z -mx9 (a solid 7z archive, 7-Zip's threads) of the same tree, in turn,
# in the same run; and mksfx --solid on one thread, which must make the same
# file. Prints the best wall and processor times, mksfx's wall over 7z's (goal:
# at most 1.0), and the payload (the archive inside the self-extractor) over
# 7z's archive. With BENCH_BASELINE, a mksfx that encodes the stream as one
# piece at preset 9 extreme on one thread (one built before the stream was cut
# into blocks), also the payload over that one's: the price of the blocks and
# of the preset (goal: at most 1.01).
#
#   BUILD_DIR      the native build (mksfx); default build/native
#   SFX_STUB       the bare stub; default build/win32/sfxstub.exe
#   BENCH_MIB      the size of the tree of mixed files (made once, kept); default 32
#   BENCH_TREE     another folder to build from instead (e.g. method_sizes.sh's tree)
#   BENCH_WORK     where the tree and the outputs go; default $BUILD_DIR/bench-mksfx
#   BENCH_ROUNDS   how many times each build runs (the fastest run counts); default 3
#   BENCH_BASELINE the mksfx of the one-piece stream, run once; none by default
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${BUILD_DIR:-$root/build/native}")
stub=$(realpath -m "${SFX_STUB:-$root/build/win32/sfxstub.exe}")
mib=${BENCH_MIB:-32}
work=$(realpath -m "${BENCH_WORK:-$build/bench-mksfx}")
rounds=${BENCH_ROUNDS:-3}
baseline=${BENCH_BASELINE:-}
bench=solid_build
. "$root/bench/lib/payload.sh"
. "$root/bench/lib/mixed_tree.sh"

bench_require "$build/mksfx" "$stub" /usr/bin/time
command -v 7z >/dev/null 2>&1 || { echo "$bench: 7z is missing (make deps)" >&2; exit 1; }
# The entry inside is named after the output: the same name in every folder.
mkdir -p "$work/all" "$work/one" "$work/baseline"
if [ -n "${BENCH_TREE:-}" ]; then
    tree=$(realpath "$BENCH_TREE")
else
    mixed_tree "$work" "$mib" # the tree of bench/mksfx_threads.sh
fi
processors=$(nproc)
load=$(cut -d' ' -f1-3 /proc/loadavg)
results=$work/solid-build-results

# measure NAME OUTPUT COMMAND...: one run inside the tree; appends "NAME wall user
# system bytes", bytes being the payload of a self-extractor, else the file's.
measure() {
    name=$1 output=$2
    shift 2
    rm -f "$output"
    (cd "$tree" && /usr/bin/time -f "%e %U %S" -o "$work/time-$name" "$@" >/dev/null \
        2>"$work/err-$name") || {
        echo "$bench: $name failed:" >&2
        cat "$work/err-$name" >&2
        exit 1
    }
    case $output in
    *.exe) bytes=$(payload_bytes "$output") ;;
    *) bytes=$(stat -c %s "$output") ;;
    esac
    echo "$name $(cat "$work/time-$name") $bytes" >>"$results"
}

: >"$results"
round=0
while [ "$round" -lt "$rounds" ]; do
    measure all "$work/all/solid.exe" "$build/mksfx" --stub "$stub" --quiet --solid \
        --threads "$processors" --out "$work/all/solid.exe" .
    measure 7z "$work/solid.7z" 7z a -t7z -mx=9 "$work/solid.7z" .
    round=$((round + 1))
done
measure one "$work/one/solid.exe" "$build/mksfx" --stub "$stub" --quiet --solid --threads 1 \
    --out "$work/one/solid.exe" .
if ! cmp -s "$work/one/solid.exe" "$work/all/solid.exe"; then
    echo "$bench: --solid on 1 and on $processors threads made different files" >&2
    exit 1
fi
[ -z "$baseline" ] || measure baseline "$work/baseline/solid.exe" "$baseline" --stub "$stub" \
    --quiet --solid --out "$work/baseline/solid.exe" .

echo "tree: $tree, $(du -sm "$tree" | cut -f1) MiB, $(find "$tree" -type f | wc -l) files;" \
    "$processors processors (load average at the start: $load)"
echo "best of $rounds runs (one thread and the baseline: one run):"
awk -v n="$processors" '
    !($1 in wall) || $2 < wall[$1] { wall[$1] = $2; cpu[$1] = $3 + $4; bytes[$1] = $5 }
    END {
        label["all"] = "mksfx --solid, " n " threads"
        label["7z"] = "7z a -t7z -mx9"
        label["one"] = "mksfx --solid, 1 thread"
        label["baseline"] = "one-piece stream (BENCH_BASELINE)"
        printf "%-34s %8s %8s %11s\n", "", "wall s", "cpu s", "payload"
        split("all 7z one baseline", order, " ")
        for (i = 1; i <= 4; i++)
            if (order[i] in wall)
                printf "%-34s %8.2f %8.2f %11d\n", label[order[i]], wall[order[i]],
                       cpu[order[i]], bytes[order[i]]
        printf "mksfx --solid / 7z wall: %.2f (goal: at most 1.0)\n",
               wall["all"] / (wall["7z"] > 0 ? wall["7z"] : 0.01)
        printf "payload / 7z archive: %.4f\n", bytes["all"] / bytes["7z"]
        if ("baseline" in wall)
            printf "payload / one-piece stream: %.4f (goal: at most 1.01)\n",
                   bytes["all"] / bytes["baseline"]
        else
            print "payload / one-piece stream: not measured (set BENCH_BASELINE)"
    }' "$results"
rm -rf "$work/all" "$work/one" "$work/baseline" "$work/solid.7z"
