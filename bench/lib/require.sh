# Shared by the benchmark scripts (sourced, with $bench set to the benchmark's name).
# bench_require FILE...: ends the benchmark, as skipped, when one of them is missing.
bench_require() {
    for needed in "$@"; do
        if [ ! -e "$needed" ]; then
            echo "$bench: $needed is missing; skipped" >&2
            exit 0
        fi
    done
}
