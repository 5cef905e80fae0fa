#!/bin/sh
# What the fuzzers have done: for every fuzz target, the executions, seconds and
# result of its last long run (scripts/fuzz.sh, which logs to <build>/fuzz/<name>.log)
# and of its last smoke run (the fuzz.<name>_smoke test, from CTest's last log); the
# findings fixed so far (fuzz/regressions/<name>/, each with the commit that kept it);
# and the findings of the build that are not kept yet (<build>/fuzz/artifacts/<name>/).
#
# scripts/fuzz-report.sh            (BUILD_DIR: default build/native)
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build/native}
ctest_log=$build/Testing/Temporary/LastTest.log

# "executions seconds exec/s" of a libFuzzer log on standard input; "? ? ?" when absent.
stats() {
    awk '/^stat::number_of_executed_units:/ { runs = $2 }
         /^stat::average_exec_per_sec:/ { rate = $2 }
         /^Done [0-9]+ runs in [0-9]+ second/ { secs = $5 }
         END { printf "%s %s %s\n", runs == "" ? "?" : runs, secs == "" ? "?" : secs,
               rate == "" ? "?" : rate }'
}

# The output of one test in CTest's last log.
test_output() {
    [ -f "$ctest_log" ] || return 0
    awk -v name="$1" '$0 ~ "^[0-9]+/[0-9]+ Test: " name "$" { inside = 1; next }
                      inside && /^[0-9]+\/[0-9]+ Test: / { exit }
                      inside { print }' "$ctest_log"
}

targets=$(
    for f in "$build"/fuzz/*.log; do [ -f "$f" ] && basename "$f" .log; done
    for d in "$root"/fuzz/regressions/*/; do [ -d "$d" ] && basename "$d"; done
    for p in "$build"/fuzz_*_replay; do [ -f "$p" ] && basename "$p" _replay | sed 's/^fuzz_//'; done
)
targets=$(printf '%s\n' $targets | sort -u)
[ -n "$targets" ] || { echo "fuzz-report: no fuzz targets in $build or fuzz/regressions" >&2; exit 1; }

echo "Fuzzing report ($build)"
echo
printf '%-12s %-6s %-17s %12s %8s %8s  %s\n' target run when executions seconds exec/s result
for name in $targets; do
    log=$build/fuzz/$name.log
    if [ -f "$log" ]; then
        set -- $(stats <"$log")
        when=$(date -r "$log" '+%Y-%m-%d %H:%M')
        result=ok
        grep -q '^==[0-9]*==ERROR\|^SUMMARY: libFuzzer\|^SUMMARY: .*Sanitizer' "$log" && result=FINDING
        printf '%-12s %-6s %-17s %12s %8s %8s  %s\n' "$name" long "$when" "$1" "$2" "$3" "$result"
    fi
    smoke=$(test_output "fuzz.${name}_smoke")
    if [ -n "$smoke" ]; then
        set -- $(printf '%s\n' "$smoke" | stats)
        when=$(date -r "$ctest_log" '+%Y-%m-%d %H:%M')
        result=ok
        printf '%s\n' "$smoke" | grep -q '^Test Passed' || result=FAILED
        printf '%-12s %-6s %-17s %12s %8s %8s  %s\n' "$name" smoke "$when" "$1" "$2" "$3" "$result"
    fi
    [ -f "$log" ] || [ -n "$smoke" ] || printf '%-12s %-6s %s\n' "$name" - "no run yet"
done

echo
echo "Findings fixed (kept as regression inputs, replayed by fuzz.<name>_replay):"
kept=0
for file in "$root"/fuzz/regressions/*/*; do
    [ -f "$file" ] || continue
    kept=$((kept + 1))
    relative=${file#"$root"/fuzz/regressions/}
    commit=$(git -C "$root" log --diff-filter=A --format='%h %ad %s' --date=short -- "$file" 2>/dev/null | tail -n 1)
    commit=$(printf '%s' "${commit:-not committed yet}" | cut -c1-100)
    printf '  %s (%s bytes)\n      %s\n' "$relative" "$(wc -c <"$file" | tr -d ' ')" "$commit"
done
[ "$kept" -gt 0 ] || echo "  none"

echo
echo "Findings of this build not kept yet ($build/fuzz/artifacts):"
open=0
for file in "$build"/fuzz/artifacts/*/*; do
    [ -f "$file" ] || continue
    open=$((open + 1))
    echo "  ${file#"$build"/fuzz/artifacts/}"
done
[ "$open" -gt 0 ] || echo "  none"
