#!/usr/bin/env python3
"""LZMA (14) and XZ (95) entries unzipped by the real stub under Wine.

  lzma_wine_test.py --list
  lzma_wine_test.py CASE --stub STUB --driver DRIVER --mksfx MKSFX --work DIR

Cases:
  7z-lzma             7z's archive (-mm=LZMA) of an empty file, a 1-byte file, text and
                      a 2 MiB file, unzipped with "/AUTO folder": the same tree and
                      times as 7z's own
  7z-xz-aes           the same as XZ entries under AES-256, the password typed into
                      the stub's dialog
  smallest-encrypted  mksfx --method smallest --encrypt of the same files, the
                      password typed: the same tree
  damaged-xz          a flipped byte in the XZ data of the second entry: the damaged-file
                      box names it, exit code 2, the entry before it is kept
  solid               mksfx --solid of the same files, unzipped with "/AUTO folder": the
                      same tree, each file with its own time (a small dictionary cuts the
                      stream into several blocks); again into it, "yes" to the
                      first question and "cancel" at the second: exit code 1
  solid-encrypted     mksfx --solid --encrypt, the password typed: the same tree

Fails when the Win32 build or Wine is missing.
"""
import os
import subprocess
import sys

import aes_wine_test
import extract_wine_test
from aes_wine_test import PASSWORD, files_and_times, source_tree
from extract_wine_test import CAPTION, drive, sfx, tree, windows_path


def seven_zip(work, source, switches, name="lzma.zip"):
    archive = os.path.join(work, name)
    subprocess.run(["7z", "a", "-tzip"] + switches + [archive, "."], cwd=source, check=True,
                   capture_output=True)
    return archive


def differences(out, reference):
    got, want = files_and_times(out), files_and_times(reference)
    if sorted(got) != sorted(want):
        return ["files %r, expected %r" % (sorted(got), sorted(want))]
    return ["%s differs from 7z's (time %d, 7z's %d)" % (name, got[name][1], want[name][1])
            for name in want if got[name] != want[name]]


def case_lzma(work):
    archive = seven_zip(work, source_tree(work), ["-mm=LZMA", "-mx=9"])
    out = os.path.join(work, "out")
    lines, run = drive(work, ['start "%s" /AUTO %s' % (windows_path(sfx(work, archive, "lzma.exe")),
                                                      windows_path(out)), "wait-exit"])
    if lines != ["exit 0"]:
        return archive, ["transcript: %r (%s)" % (lines, run.stderr[-2000:])]
    reference = os.path.join(work, "reference")
    subprocess.run(["7z", "x", "-o" + reference, archive], check=True, capture_output=True,
                   env=dict(os.environ, TZ="UTC"))
    return archive, differences(out, reference)


def case_xz_aes(work):
    archive = seven_zip(work, source_tree(work), ["-mm=XZ", "-mem=AES256", "-p" + PASSWORD])
    return archive, aes_wine_test.expect_same_as_7z(work, archive, sfx(work, archive, "xz.exe"))


def case_smallest(work):
    return aes_wine_test.mksfx_round_trip(work, ["--method", "smallest"])


def case_damaged_xz(work):
    source = source_tree(work)
    archive = os.path.join(work, "xz.zip")
    for name in ("one.bin", "text.txt"):
        subprocess.run(["7z", "a", "-tzip", "-mm=XZ", archive, name], cwd=source, check=True,
                       capture_output=True)
    target = sfx(work, archive, "xz.exe")
    with open(target, "r+b") as f:
        data = bytearray(f.read())
        at = data.rfind(b"text.txt", 0, data.find(b"PK\x01\x02"))
        data[at + 200] ^= 0x10  # well inside its compressed data
        f.seek(0)
        f.write(data)
    out = os.path.join(work, "out")
    lines, run = drive(work, ['start "%s" /AUTO %s' % (windows_path(target), windows_path(out)),
                              "wait-box", "press ok", "wait-exit"])
    shown = (windows_path(out) + "\\text.txt").replace("\\", "\\\\")
    box = ("box [%s] error ok: ZIP damaged: file %s is incomplete or damaged."
           "  Possible cause: file transfer error. -> ok" % (CAPTION, shown))
    problems = []
    if box not in lines or lines[-1:] != ["exit 2"]:
        problems.append("transcript: %r, expected %r and exit 2 (%s)" % (lines, box,
                                                                        run.stderr[-2000:]))
    if not os.path.isfile(os.path.join(out, "one.bin")):
        problems.append("the entry before it is missing")
    return archive, problems


def case_solid(work):
    source = source_tree(work)
    target = os.path.join(work, "solid.exe")
    args = extract_wine_test.args
    subprocess.run([args.mksfx, "--stub", args.stub, "--quiet", "--solid", "--dictionary", "32K",
                    "--out", target, "."], cwd=source, check=True, capture_output=True)
    out = os.path.join(work, "out")
    lines, run = drive(work, ['start "%s" /AUTO %s' % (windows_path(target), windows_path(out)),
                              "wait-exit"])
    if lines != ["exit 0"]:
        return target, ["transcript: %r (%s)" % (lines, run.stderr[-2000:])]
    got, want = files_and_times(os.path.join(out, "src")), files_and_times(source)
    if got != want:
        return target, ["the tree differs: %r, expected %r" % (sorted(got), sorted(want))]
    # Again: "yes" to the first file's question (one.bin), "cancel" at the second's,
    # where the decoder is left halfway through the stream; the run ends cancelled.
    lines, run = drive(work, ['start "%s" /AUTO %s' % (windows_path(target), windows_path(out)),
                              "wait-box", "press yes", "wait-box", "press cancel", "wait-exit"])
    if lines[-1:] != ["exit 1"] or len(lines) != 3:
        return target, ["again: transcript: %r (%s)" % (lines, run.stderr[-2000:])]
    return target, []


def case_solid_encrypted(work):
    return aes_wine_test.mksfx_round_trip(work, ["--solid"])


def main():
    cases = {"7z-lzma": case_lzma, "7z-xz-aes": case_xz_aes, "smallest-encrypted": case_smallest,
             "damaged-xz": case_damaged_xz, "solid": case_solid,
             "solid-encrypted": case_solid_encrypted}
    return extract_wine_test.run_cases(cases, ("7z",))


if __name__ == "__main__":
    sys.exit(main())
