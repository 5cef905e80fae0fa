#!/bin/sh
# Download sizes by method: mksfx --method deflate, lzma, xz and smallest, and
# mksfx --solid (the whole tree in one XZ stream), beside
# zip -9, 7z's ZIP methods (LZMA, XZ) and 7z's own archive, not solid and solid,
# on a publisher's tree made from files every machine here has (made once, kept):
#   dlls  stripped 32-bit Windows DLLs from Wine's packages, about 24 MB
#   docs  Debian's package documentation as text (compressed pages unpacked),
#         about 24 MB
# Our size is the archive inside the self-extractor (the stub is the same for
# every input and is left out). The last column is each size over mksfx's
# deflate: below 1, smaller than what mksfx writes by default.
#
#   BUILD_DIR   the native build (mksfx); default build/native
#   SFX_STUB    the bare stub; default build/win32/sfxstub.exe
#   BENCH_WORK  where the tree and archives go; default $BUILD_DIR/bench-methods
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${BUILD_DIR:-$root/build/native}")
stub=$(realpath -m "${SFX_STUB:-$root/build/win32/sfxstub.exe}")
work=$(realpath -m "${BENCH_WORK:-$build/bench-methods}")
dlls=/usr/lib/i386-linux-gnu/wine/i386-windows
. "$root/bench/lib/payload.sh"

for needed in "$build/mksfx" "$stub" zip 7z i686-w64-mingw32-strip "$dlls"; do
    if ! command -v "$needed" >/dev/null 2>&1 && [ ! -e "$needed" ]; then
        echo "method_sizes: $needed is missing (make deps, make build)" >&2
        exit 1
    fi
done
mkdir -p "$work"

if [ ! -d "$work/tree" ]; then
    echo "making the tree (once)..."
    rm -rf "$work/tree.part"
    mkdir -p "$work/tree.part/dlls" "$work/tree.part/docs"
    total=0
    for dll in $(ls "$dlls"/*.dll | sort); do
        i686-w64-mingw32-strip -o "$work/tree.part/dlls/$(basename "$dll")" "$dll" 2>/dev/null ||
            cp "$dll" "$work/tree.part/dlls/"
        total=$((total + $(stat -c %s "$work/tree.part/dlls/$(basename "$dll")")))
        [ "$total" -lt 24000000 ] || break
    done
    total=0
    find /usr/share/doc -type f | sort | while IFS= read -r page; do
        out="$work/tree.part/docs/${page#/usr/share/doc/}"
        mkdir -p "$(dirname "$out")"
        case $page in
        *.gz) gzip -dc "$page" >"${out%.gz}" 2>/dev/null || rm -f "${out%.gz}"; out=${out%.gz} ;;
        *) cp "$page" "$out" ;;
        esac
        [ -f "$out" ] && total=$((total + $(stat -c %s "$out")))
        [ "$total" -lt 24000000 ] || break
    done
    mv "$work/tree.part" "$work/tree"
fi

: >"$work/results"
# measure NAME ARCHIVE COMMAND...: appends "NAME bytes wall".
measure() {
    name=$1 archive=$2
    shift 2
    rm -f "$archive"
    start=$(date +%s.%N)
    (cd "$work" && "$@" >/dev/null 2>"$work/err") || {
        echo "method_sizes: $name failed:" >&2
        cat "$work/err" >&2
        exit 1
    }
    wall=$(echo "$(date +%s.%N) $start" | awk '{ printf "%.1f", $1 - $2 }')
    bytes=$(stat -c %s "$archive")
    case $name in mksfx*) # the archive alone: from archiveOffset through the end record
        bytes=$(payload_bytes "$archive") ;;
    esac
    echo "$name $bytes $wall" >>"$work/results"
    rm -f "$archive"
}

for method in deflate lzma xz smallest; do
    measure "mksfx-$method" "$work/out.exe" "$build/mksfx" --stub "$stub" --quiet \
        --method "$method" --out "$work/out.exe" tree
done
measure "mksfx-solid" "$work/out.exe" "$build/mksfx" --stub "$stub" --quiet --solid \
    --out "$work/out.exe" tree
measure "zip-9" "$work/out.zip" zip -q -r -9 "$work/out.zip" tree
measure "7z-zip-LZMA" "$work/out.zip" 7z a -tzip -mm=LZMA -mx=9 "$work/out.zip" tree
measure "7z-zip-XZ" "$work/out.zip" 7z a -tzip -mm=XZ -mx=9 "$work/out.zip" tree
measure "7z-not-solid" "$work/out.7z" 7z a -t7z -mx=9 -ms=off "$work/out.7z" tree
measure "7z-solid" "$work/out.7z" 7z a -t7z -mx=9 "$work/out.7z" tree

echo "tree: $(find "$work/tree/dlls" -type f | wc -l) DLLs, $(du -sb "$work/tree/dlls" | cut -f1) bytes;" \
    "$(find "$work/tree/docs" -type f | wc -l) documents, $(du -sb "$work/tree/docs" | cut -f1) bytes"
awk '
    { name[++n] = $1; bytes[n] = $2; wall[n] = $3 }
    END {
        printf "%-16s %12s %8s %9s\n", "format", "bytes", "wall s", "/deflate"
        for (i = 1; i <= n; i++)
            printf "%-16s %12d %8.1f %9.3f\n", name[i], bytes[i], wall[i], bytes[i] / bytes[1]
    }' "$work/results"
rm -f "$work/err"
