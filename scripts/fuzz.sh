#!/bin/sh
# Runs every fuzz target of the native build for a while: each fuzz_<name>
# program (libFuzzer), on its corpus in the build tree, after its seeds (made by
# fuzz_<name>_seeds when there is one) and its regression files, then prints the
# executions and the time of each. Findings land in <build>/fuzz/artifacts/<name>/;
# keep each one as fuzz/regressions/<name>/<what-it-broke> once it is fixed.
#
# scripts/fuzz.sh [seconds per target, default 600]   (BUILD_DIR: default build/native)
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build/native}
seconds=${1:-600}
summary=""
status=0
found=0
for program in "$build"/fuzz_*; do
    case "$program" in *_replay | *_seeds) continue ;; esac
    [ -f "$program" ] && [ -x "$program" ] || continue
    found=1
    name=${program##*/fuzz_}
    work=$build/fuzz
    corpus=$work/corpus/$name
    seeds=$work/seeds/$name
    artifacts=$work/artifacts/$name
    mkdir -p "$corpus" "$seeds" "$artifacts"
    [ -x "$build/fuzz_${name}_seeds" ] && "$build/fuzz_${name}_seeds" "$seeds" >/dev/null
    regressions=$root/fuzz/regressions/$name
    [ -d "$regressions" ] || regressions=""
    log=$work/$name.log
    echo "== fuzz_$name for $seconds s (log: $log)"
    "$program" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$artifacts/" "$corpus" "$seeds" $regressions >"$log" 2>&1
    rc=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    took=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log")
    verdict=ok
    if [ $rc -ne 0 ]; then
        verdict="FINDING (exit $rc), see $artifacts/ and the log"
        status=1
    fi
    line="fuzz_$name: ${runs:-?} executions in ${took:-?} s (${rate:-?}/s): $verdict"
    echo "$line"
    summary="$summary$line
"
done
[ "$found" = 1 ] || { echo "fuzz.sh: no fuzz_<name> programs in $build" >&2; exit 1; }
echo
printf "%s" "$summary"
exit $status
