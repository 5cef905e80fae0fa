#!/usr/bin/env bash
# Whole sfxrun runs under Valgrind's memcheck: an unattended unzip of stored,
# deflated and encrypted entries in folders, an overwrite question, and a damaged
# archive. Zero errors and no definite leaks on every run; the tree must equal
# what unzip extracts.
set -euo pipefail
sfxrun=$1 mksfx=$2 stub=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

mkdir -p src/docs/deep
head -c 300000 /dev/urandom > src/random.bin
seq 1 40000 > src/docs/numbers.txt
printf 'short\n' > src/docs/deep/a.txt
printf 'secret data\n' > src/secret.txt
(cd src && zip -q -r ../plain.zip random.bin docs && zip -q -0 ../plain.zip docs/deep/a.txt)
(cd src && zip -q -P pw ../locked.zip secret.txt docs/numbers.txt)
printf 'pw' > password.txt

memcheck() {
  valgrind --quiet --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite \
    --show-leak-kinds=definite "$@"
}

# A run that must end with the given exit code (99 is memcheck's own).
memcheck_ends_with() {
  local wanted=$1 log=$2 status=0
  shift 2
  memcheck "$@" >"$log" || status=$?
  [ $status = "$wanted" ] || { cat "$log"; echo "exit code $status, expected $wanted"; exit 1; }
}

"$mksfx" --stub "$stub" --zip plain.zip --out plain.exe
"$mksfx" --stub "$stub" --zip locked.zip --out locked.exe
mkdir expected && (cd expected && unzip -q ../plain.zip && unzip -q -P pw -o ../locked.zip)

memcheck "$sfxrun" plain.exe "/AUTO $work/out" > run1.log
memcheck "$sfxrun" --password-file password.txt locked.exe "/AUTO $work/out" > run2.log
diff -r expected out
grep -q "file(s) unzipped successfully" run1.log

# The same archive again: the first overwrite question is answered Cancel.
memcheck_ends_with 1 run3.log "$sfxrun" --answers cancel plain.exe "/AUTO $work/out"
grep -q "already exists" run3.log

# A damaged entry: one byte of deflated data changed.
"$mksfx" --stub "$stub" --zip plain.zip --out damaged.exe --no-crc
offset=$(python3 -c "import sys; d=open('damaged.exe','rb').read(); print(d.find(b'PK\x03\x04') + 30 + 10 + 5000)")
printf '\x55\xaa' | dd of=damaged.exe bs=1 seek="$offset" conv=notrunc status=none
memcheck_ends_with 2 run4.log "$sfxrun" damaged.exe "/AUTO $work/out2"
grep -q "ZIP damaged: file" run4.log
echo "memcheck: 4 runs, no errors, no definite leaks"
