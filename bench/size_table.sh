#!/bin/sh
# Sizes: a self-extractor made by mksfx from a folder beside zip -9 and
# 7z a -tzip -mx=9 of the same folder, on three corpora (made once, kept):
#   source  the repository's tracked files and the C++ library's headers (text)
#   binary  programs from /usr/bin, up to 20 MB (machine code)
#   mixed   the end-to-end benchmark's generator at 20 MiB (text, binary, random,
#           empty files, deep folders)
# Our size is the archive inside the self-extractor (the stub and the section
# padding, about 31 KiB, are the same for every input and are left out). Ratios are
# theirs / ours: above 1, ours is smaller. Times are wall and processor seconds
# of one run each (mksfx and 7z use every processor, zip one).
#
#   BUILD_DIR   the native build (mksfx); default build/native
#   SFX_STUB    the bare stub; default build/win32/sfxstub.exe
#   BENCH_WORK  where the corpora and archives go; default $BUILD_DIR/bench-size
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build/native}
stub=${SFX_STUB:-$root/build/win32/sfxstub.exe}
work=${BENCH_WORK:-$build/bench-size}

for needed in "$build/mksfx" "$stub" /usr/bin/time zip 7z; do
    if ! command -v "$needed" >/dev/null 2>&1 && [ ! -e "$needed" ]; then
        echo "size_table: $needed is missing; skipped" >&2
        exit 0
    fi
done
mkdir -p "$work"

make_corpus() { # NAME: fills $work/NAME once
    [ -d "$work/$1" ] && return
    echo "making the $1 corpus (once)..."
    rm -rf "$work/$1.part"
    mkdir -p "$work/$1.part"
    case $1 in
    source)
        (cd "$root" && git ls-files -z | xargs -0 tar -cf - --) | tar -xf - -C "$work/$1.part"
        headers=$(ls -d /usr/include/c++/*/ 2>/dev/null | sort -V | tail -n 1)
        [ -n "$headers" ] && cp -r "$headers" "$work/$1.part/c++"
        ;;
    binary)
        total=0
        for program in $(ls /usr/bin | sort); do
            p=/usr/bin/$program
            [ -f "$p" ] && [ ! -L "$p" ] || continue
            size=$(stat -c %s "$p")
            [ "$size" -lt 3000000 ] || continue
            cp "$p" "$work/$1.part/"
            total=$((total + size))
            [ "$total" -lt 20000000 ] || break
        done
        ;;
    mixed)
        rmdir "$work/$1.part"
        python3 "$root/tests/extract/fixtures.py" big "$work/$1.part" 20
        ;;
    esac
    mv "$work/$1.part" "$work/$1"
}

# measure TOOL CORPUS ARCHIVE COMMAND...: appends "CORPUS TOOL bytes wall cpu".
measure() {
    tool=$1 corpus=$2 archive=$3
    shift 3
    rm -f "$archive"
    (cd "$work" && /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" >/dev/null 2>"$work/err") || {
        echo "size_table: $tool failed on $corpus:" >&2
        cat "$work/err" >&2
        exit 1
    }
    bytes=$(stat -c %s "$archive")
    if [ "$tool" = mksfx ]; then # the archive alone: from archiveOffset through the end record
        bytes=$(python3 -c '
import struct, sys
d = open(sys.argv[1], "rb").read()
r = d.find(bytes([0x52, 0x51, 0x58, 1, 0x73, 0x66, 0x78, 2]))
archive, end = struct.unpack_from("<I", d, r + 12)[0], struct.unpack_from("<I", d, r + 20)[0]
print(end + 22 + struct.unpack_from("<H", d, end + 20)[0] - archive)' "$archive")
    fi
    echo "$corpus $tool $bytes $(awk '{ printf "%.2f %.2f", $1, $2 + $3 }' "$work/time")" \
        >>"$work/results"
}

: >"$work/results"
for corpus in source binary mixed; do
    make_corpus $corpus
    measure mksfx $corpus "$work/$corpus.exe" "$build/mksfx" --stub "$stub" --quiet \
        --out "$work/$corpus.exe" "$corpus"
    measure zip $corpus "$work/$corpus.zip" zip -q -r -9 "$work/$corpus.zip" "$corpus"
    measure 7z $corpus "$work/$corpus.7z.zip" 7z a -tzip -mx=9 "$work/$corpus.7z.zip" "$corpus"
done

awk -v work="$work" '
    { bytes[$1, $2] = $3; wall[$1, $2] = $4; cpu[$1, $2] = $5 }
    !($1 in seen) { seen[$1] = 1; corpora[++n] = $1 }
    END {
        printf "%-7s %8s | %11s %6s %6s | %11s %6s %6s | %11s %6s %6s | %7s %7s\n", "corpus",
               "MB in", "ours", "wall", "cpu", "zip -9", "wall", "cpu", "7z mx=9", "wall",
               "cpu", "zip/us", "7z/us"
        for (i = 1; i <= n; i++) {
            c = corpora[i]
            cmd = "du -sb " work "/" c " | cut -f1"
            cmd | getline input
            close(cmd)
            printf "%-7s %8.1f | %11d %6.2f %6.2f | %11d %6.2f %6.2f | %11d %6.2f %6.2f | %7.4f %7.4f\n",
                   c, input / 1e6, bytes[c, "mksfx"], wall[c, "mksfx"], cpu[c, "mksfx"],
                   bytes[c, "zip"], wall[c, "zip"], cpu[c, "zip"], bytes[c, "7z"], wall[c, "7z"],
                   cpu[c, "7z"], bytes[c, "zip"] / bytes[c, "mksfx"], bytes[c, "7z"] / bytes[c, "mksfx"]
        }
    }' "$work/results"
rm -f "$work"/*.exe "$work"/*.zip "$work/time" "$work/err"
