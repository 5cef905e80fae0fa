#!/bin/sh
# Runs every benchmark: each bench_* program of the native build, then every
# bench/*.sh script (bench/lib/ holds what the scripts share and is not run).
# Each prints its own table (ours, the peer's, the ratio).
# BUILD_DIR selects another native build (default build/native).
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build/native}
status=0
found=0
for program in "$build"/bench_*; do
    [ -f "$program" ] && [ -x "$program" ] || continue
    found=1
    echo "== $(basename "$program")"
    "$program" || status=1
    echo
done
for script in "$root"/bench/*.sh; do
    [ -f "$script" ] || continue
    found=1
    echo "== $(basename "$script")"
    BUILD_DIR=$build sh "$script" || status=1
    echo
done
[ "$found" = 1 ] || echo "bench.sh: no benchmarks in $build or bench/" >&2
exit $status
