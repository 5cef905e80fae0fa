#!/usr/bin/env python3
"""AES entries unzipped by the real stub under Wine, the password typed into its
dialog by the test driver ("/AUTO folder", then the password prompt).

  aes_wine_test.py --list
  aes_wine_test.py CASE --stub STUB --driver DRIVER --mksfx MKSFX --work DIR

Cases:
  7z-aes128-stored, 7z-aes192-deflated, 7z-aes256-deflated
                  7z's archive (-mem=AES128/192/256) of an empty file, a 1-byte file,
                  text and a large file: the same tree and times as 7z's own
  mksfx-aes256    mksfx --encrypt of the same files: the same tree
  wrong-password  a wrong password typed: "Incorrect password specified", no file
  damaged         a flipped byte in the data of the second entry: its authentication
                  fails, it is not kept, the entry before it is

Fails when the Win32 build or Wine is missing.
"""
import os
import random
import subprocess
import sys

import extract_wine_test
from extract_wine_test import CAPTION, drive, sfx, tree, windows_path

PASSWORD = "s3cret"
PASSWORD_WINDOW = "window [%s - Password]" % CAPTION
# An even second in UTC: the entries' MS-DOS times hold it exactly too.
SOURCE_TIME = 1710074096
SEVEN_ZIP_CASES = {"7z-aes128-stored": ("AES128", "-mx=0"),
                   "7z-aes192-deflated": ("AES192", "-mx=5"),
                   "7z-aes256-deflated": ("AES256", "-mx=9")}


def source_tree(work):
    rng = random.Random(99)
    files = {"empty.txt": b"", "one.bin": b"1",
             "text.txt": b"".join(b"line %d of the text\n" % i for i in range(20000)),
             "sub/large.bin": bytes(rng.getrandbits(8) for _ in range(1 << 20)) + bytes(1 << 20)}
    source = os.path.join(work, "src")
    for name, data in files.items():
        path = os.path.join(source, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        os.utime(path, (SOURCE_TIME, SOURCE_TIME))
    return source


def seven_zip(work, source, switches):
    archive = os.path.join(work, "aes.zip")
    subprocess.run(["7z", "a", "-tzip", "-p" + PASSWORD] + switches + [archive, "."], cwd=source,
                   check=True, capture_output=True)
    return archive


def unzip_with_password(work, target, password, tail):
    out = os.path.join(work, "out")
    lines, run = drive(work, ['start "%s" /AUTO %s' % (windows_path(target), windows_path(out)),
                              'wait-window caption="%s - Password"' % CAPTION,
                              "type 402 " + password, "press ok"] + tail + ["wait-exit"])
    return out, lines, run


def files_and_times(folder):
    found = {}
    for name, data in tree(folder).items():
        if data is not None:
            found[name] = (data, int(os.path.getmtime(os.path.join(folder, name))))
    return found


def expect_same_as_7z(work, archive, target):
    out, lines, run = unzip_with_password(work, target, PASSWORD, [])
    if lines != [PASSWORD_WINDOW, "pressed ok", "exit 0"]:
        return ["transcript: %r (%s)" % (lines, run.stderr[-2000:])]
    reference = os.path.join(work, "reference")
    subprocess.run(["7z", "x", "-p" + PASSWORD, "-o" + reference, archive], check=True,
                   capture_output=True, env=dict(os.environ, TZ="UTC"))
    got, want = files_and_times(out), files_and_times(reference)
    if sorted(got) != sorted(want):
        return ["files %r, expected %r" % (sorted(got), sorted(want))]
    return ["%s differs from 7z's (time %d, 7z's %d)" % (name, got[name][1], want[name][1])
            for name in want if got[name] != want[name]]


def case_seven_zip(work, name):
    strength, level = SEVEN_ZIP_CASES[name]
    archive = seven_zip(work, source_tree(work), ["-mem=" + strength, level])
    return archive, expect_same_as_7z(work, archive, sfx(work, archive, "aes.exe"))


def mksfx_round_trip(work, options):
    """mksfx --encrypt (with options) of the source tree, unzipped with the password
    typed: the same tree. The self-extractor and the problems found."""
    source = source_tree(work)
    password_file = os.path.join(work, "pw")
    with open(password_file, "w") as f:
        f.write(PASSWORD + "\n")
    target = os.path.join(work, "made.exe")
    args = extract_wine_test.args
    subprocess.run([args.mksfx, "--stub", args.stub, "--quiet"] + options +
                   ["--encrypt", "--password-file", password_file, "--out", target, "."],
                   cwd=source, check=True, capture_output=True)
    out, lines, run = unzip_with_password(work, target, PASSWORD, [])
    problems = []
    if lines != [PASSWORD_WINDOW, "pressed ok", "exit 0"]:
        problems.append("transcript: %r (%s)" % (lines, run.stderr[-2000:]))
    elif tree(os.path.join(out, "src")) != tree(source):  # "." is stored as its name
        problems.append("the tree differs from the source")
    return target, problems


def case_mksfx(work):
    return mksfx_round_trip(work, [])


def case_wrong_password(work):
    archive = seven_zip(work, source_tree(work), ["-mem=AES256"])
    out, lines, run = unzip_with_password(work, sfx(work, archive, "aes.exe"), "S3cret",
                                          ["wait-box", "press ok"])
    box = "box [%s] error ok: Incorrect password specified -> ok" % CAPTION
    problems = []
    if box not in lines:
        problems.append("transcript: %r, expected %r (%s)" % (lines, box, run.stderr[-2000:]))
    made = [name for name, data in tree(out).items() if data is not None] if os.path.isdir(out) else []
    if made:
        problems.append("files were made: %r" % made)
    return archive, problems


def case_damaged(work):
    source = source_tree(work)
    archive = os.path.join(work, "aes.zip")
    for name in ("one.bin", "text.txt"):
        subprocess.run(["7z", "a", "-tzip", "-p" + PASSWORD, "-mem=AES256", archive, name],
                       cwd=source, check=True, capture_output=True)
    target = sfx(work, archive, "aes.exe")
    with open(target, "r+b") as f:
        data = bytearray(f.read())
        at = data.rfind(b"text.txt", 0, data.find(b"PK\x01\x02"))
        data[at + 200] ^= 0x10  # well inside its encrypted data
        f.seek(0)
        f.write(data)
    out, lines, run = unzip_with_password(work, target, PASSWORD, ["wait-box", "press ok"])
    shown = (windows_path(out) + "\\text.txt").replace("\\", "\\\\")
    box = ("box [%s] error ok: ZIP damaged: file %s fails its authentication and was not kept."
           "  Possible cause: file transfer error. -> ok" % (CAPTION, shown))
    problems = []
    if box not in lines:
        problems.append("transcript: %r, expected %r (%s)" % (lines, box, run.stderr[-2000:]))
    if os.path.exists(os.path.join(out, "text.txt")):
        problems.append("the damaged file was kept")
    if not os.path.isfile(os.path.join(out, "one.bin")):
        problems.append("the entry before it is missing")
    return archive, problems


def main():
    cases = {name: (lambda work, name=name: case_seven_zip(work, name)) for name in SEVEN_ZIP_CASES}
    cases.update({"mksfx-aes256": case_mksfx, "wrong-password": case_wrong_password,
                  "damaged": case_damaged})
    return extract_wine_test.run_cases(cases, ("7z",))


if __name__ == "__main__":
    sys.exit(main())
