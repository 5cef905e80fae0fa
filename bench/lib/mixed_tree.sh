# Shared by the benchmarks that build from the tree of mixed files
# (bench/mksfx_threads.sh, bench/solid_build.sh); sourced with $root and $bench set.

. "$root/bench/lib/require.sh"

# mixed_tree WORK MIB: sets $tree to the tree of a few thousand files of mixed
# kinds in WORK, made deterministically once and kept between runs.
mixed_tree() {
    tree=$1/big2-$2 # the name changes with the generator
    if [ ! -d "$tree" ]; then
        echo "making $tree (once)..."
        rm -rf "$tree.part"
        python3 "$root/tests/extract/fixtures.py" big "$tree.part" "$2"
        mv "$tree.part" "$tree"
    fi
}
