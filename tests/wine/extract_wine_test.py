#!/usr/bin/env python3
"""Extraction by the real stub under Wine, unattended ("/AUTO folder").

  extract_wine_test.py --list
  extract_wine_test.py CASE --stub STUB --driver DRIVER --mksfx MKSFX --work DIR

Cases:
  real-archive      archives of the project's own sources as zip -9 (UTC time
                    fields) and 7z -mx=9 (MS-DOS times) write them, unzipped into a
                    folder on Wine's C: drive with TZ set to a zone with daylight
                    saving: the same tree as unzip's, and each file's time the one
                    unzip gives it in that zone
  seasons           entries dated in winter and in summer, unzipped with TZ set to a
                    zone with daylight saving: each file's time takes the offset of
                    its own date, as unzip's does
  no-password-flag  an archive with an encrypted entry whose self-extractor lacks the
                    password flag: no password prompt, the run ends with "No password
                    specified"; the entries before it stay
  unicode-names     UTF-8 names (Python's zipfile and 7z: bit 11; a 0x7075 field made here)
                    in Latin, Greek, Cyrillic, CJK and outside the BMP: the
                    files on the Linux side have the UTF-8 names, and a second run
                    asks the overwrite question with the name readable
  exact-times       entries at odd seconds from both seasons, in a zone with daylight
                    saving: zip's UTC time fields give unzip's exact seconds, an NTFS
                    times field in the local headers 7z's times to 100 ns
  windows-names     names Windows cannot hold ("notes 12:30.txt", "src/aux.c", ...):
                    each written under the name it is renamed to, and the run goes on
  replaced-whole    files already in place (ANSI and UTF-8 names) are replaced by whole,
                    checked entries only: one whose CRC fails keeps its old content

Fails when the Win32 build or Wine is missing.
"""
import argparse
import datetime
import os
import shutil
import struct
import subprocess
import sys
import zipfile
import zlib
import zoneinfo

import wine_prerequisites

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(os.path.dirname(here))
FIXTURES = os.path.join(root, "tests", "extract", "fixtures.py")
CAPTION = "Tarvix Self-Extractor"
RECORD_SIGNATURE = bytes([0x52, 0x51, 0x58, 0x01, 0x73, 0x66, 0x78, 0x02])
SFXF_PASSWORD = 0x100


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def drive(work, script, time_zone="UTC"):
    path = os.path.join(work, "driver-script.txt")
    with open(path, "w") as f:
        f.write("\n".join(["timeout 120"] + script) + "\n")
    env = dict(os.environ, TZ=time_zone)
    run = subprocess.run(wine_prerequisites.wine_run(args.stub) + [args.driver, windows_path(path)],
                         env=env,
                         stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=600)
    lines = [line.rstrip("\r") for line in run.stdout.splitlines()]
    return lines, run


def sfx(work, archive, name):
    target = os.path.join(work, name)
    subprocess.run([args.mksfx, "--stub", args.stub, "--zip", archive, "--out", target],
                   check=True, capture_output=True)
    return target


def unzip_reference(work, archive, time_zone="UTC"):
    reference = os.path.join(work, "reference")
    shutil.rmtree(reference, ignore_errors=True)
    subprocess.run(["unzip", "-qq", "-o", archive, "-d", reference], check=True,
                   env=dict(os.environ, TZ=time_zone))
    return reference


def tree(folder):
    found = {}
    for base, dirs, names in os.walk(folder):
        for d in dirs:
            found[os.path.relpath(os.path.join(base, d), folder)] = None
        for n in names:
            with open(os.path.join(base, n), "rb") as f:
                found[os.path.relpath(os.path.join(base, n), folder)] = f.read()
    return found


def time_differences(folder, reference):
    """The files whose time differs from the one unzip gave the same file."""
    wrong = []
    for base, dirs, names in os.walk(reference):
        for n in names:
            want = os.stat(os.path.join(base, n)).st_mtime_ns
            path = os.path.join(folder, os.path.relpath(os.path.join(base, n), reference))
            if not os.path.exists(path) or os.stat(path).st_mtime_ns != want:
                wrong.append(os.path.relpath(path, folder))
    return wrong


def case_real_archive(work):
    zone = "Europe/Berlin"
    archives = subprocess.run([sys.executable, FIXTURES, "project", work], check=True,
                              capture_output=True, text=True).stdout.split()
    problems = []
    for archive in archives:
        name = os.path.splitext(os.path.basename(archive))[0]
        target = sfx(work, archive, name + ".exe")
        # On Wine's C: drive, which is the prefix's drive_c.
        folder_name = "sfx-extract-%d-%s" % (os.getpid(), name)
        out = os.path.join(wine_prerequisites.drive_c(args.stub), folder_name)
        shutil.rmtree(out, ignore_errors=True)
        lines, run = drive(work, ['start "%s" /AUTO C:\\%s' % (windows_path(target), folder_name),
                                  "wait-exit"], zone)
        reference = unzip_reference(work, archive, zone)
        if lines != ["exit 0"]:
            problems.append("%s: transcript: %r (%s)" % (name, lines, run.stderr[-2000:]))
        elif tree(reference) != tree(out):
            problems.append("%s: the tree differs from unzip's" % name)
        else:
            problems += ["%s: time of %s" % (name, n) for n in time_differences(out, reference)]
        shutil.rmtree(out, ignore_errors=True)
    if len(archives) != 2:
        problems.append("the project's archives were not made: %r" % archives)
    return " ".join(archives), problems


def without_password_flag(path):
    with open(path, "r+b") as f:
        data = bytearray(f.read())
        at = data.find(RECORD_SIGNATURE)
        flags = struct.unpack_from("<I", data, at + 28)[0]
        struct.pack_into("<I", data, at + 28, flags & ~SFXF_PASSWORD)
        struct.pack_into("<I", data, at + 8, 0)  # stub CRC 0: not checked
        f.seek(0)
        f.write(data)


def case_seasons(work):
    """Entries from winter and summer, unzipped in a zone with daylight saving: each
    takes the offset of its own date, as with unzip, whatever the season now."""
    zone = "Europe/Berlin"
    dates = {"winter.txt": (2024, 1, 15, 12, 0, 0), "summer.txt": (2024, 7, 15, 12, 0, 0)}
    archive = os.path.join(work, "seasons.zip")
    with zipfile.ZipFile(archive, "w") as z:
        for name, date in dates.items():
            z.writestr(zipfile.ZipInfo(name, date), name.encode())
    target = sfx(work, archive, "seasons.exe")
    out = os.path.join(work, "out")
    lines, run = drive(work, ['start "%s" /AUTO %s' % (windows_path(target), windows_path(out)),
                              "wait-exit"], zone)
    reference = os.path.join(work, "reference")
    subprocess.run(["unzip", "-qq", "-o", archive, "-d", reference], check=True,
                   env=dict(os.environ, TZ=zone))
    problems = []
    if lines != ["exit 0"]:
        problems.append("transcript: %r (%s)" % (lines, run.stderr[-2000:]))
    for name, date in dates.items():
        want = int(datetime.datetime(*date, tzinfo=zoneinfo.ZoneInfo(zone)).timestamp())
        path = os.path.join(out, name)
        got = int(os.path.getmtime(path)) if os.path.exists(path) else None
        unzip_time = int(os.path.getmtime(os.path.join(reference, name)))
        if got != want or unzip_time != want:
            problems.append("%s: the stub set %s, unzip %s, expected %s" % (name, got, unzip_time, want))
    return archive, problems


def case_no_password_flag(work):
    source = os.path.join(work, "src")
    os.makedirs(source)
    for name, data in (("plain.txt", b"plain\n" * 100), ("secret.txt", b"secret\n" * 100)):
        with open(os.path.join(source, name), "wb") as f:
            f.write(data)
    archive = os.path.join(work, "mixed.zip")
    subprocess.run(["zip", "-q", archive, "plain.txt"], cwd=source, check=True)
    subprocess.run(["zip", "-q", "-P", "pw", archive, "secret.txt"], cwd=source, check=True)
    target = sfx(work, archive, "mixed.exe")
    without_password_flag(target)
    out = os.path.join(work, "out")
    lines, run = drive(work, ['start "%s" /AUTO %s' % (windows_path(target), windows_path(out)),
                              "wait-box", "press ok", "wait-exit"])
    expected = ["box [%s] error ok: No password specified -> ok" % CAPTION, "exit 2"]
    problems = []
    if lines != expected:
        problems.append("transcript: %r, expected %r (%s)" % (lines, expected, run.stderr[-2000:]))
    if not os.path.isfile(os.path.join(out, "plain.txt")):
        problems.append("the plain entry before the encrypted one is missing")
    if os.path.exists(os.path.join(out, "secret.txt")):
        problems.append("the encrypted entry's file was created")
    return archive, problems


def case_exact_times(work):
    zone = "Europe/Berlin"
    source = os.path.join(work, "src")
    os.makedirs(source)
    times = {"winter.txt": 1705320007_250000000, "summer.txt": 1721044809_750000000}
    for name, ns in times.items():
        with open(os.path.join(source, name), "wb") as f:
            f.write(name.encode())
        os.utime(os.path.join(source, name), ns=(ns, ns))
    makers = {"zip": ["zip", "-q", "../zip.zip"] + sorted(times),
              "ntfs": [sys.executable, FIXTURES, "ntfs-times", "../ntfs.zip"] + sorted(times)}
    references = {"zip": ["unzip", "-qq", "-o", "../zip.zip"],
                  "ntfs": ["7z", "x", "-bd", "-y", "../ntfs.zip"]}
    problems = []
    for maker, command in makers.items():
        subprocess.run(command, cwd=source, check=True, capture_output=True)
        archive = os.path.join(work, maker + ".zip")
        target = sfx(work, archive, maker + ".exe")
        out = os.path.join(work, "out-" + maker)
        lines, run = drive(work, ['start "%s" /AUTO %s' % (windows_path(target), windows_path(out)),
                                  "wait-exit"], zone)
        if lines != ["exit 0"]:
            problems.append("%s: transcript: %r (%s)" % (maker, lines, run.stderr[-2000:]))
            continue
        reference = os.path.join(work, "reference-" + maker)
        os.makedirs(reference)
        subprocess.run(references[maker], cwd=reference, check=True, capture_output=True,
                       env=dict(os.environ, TZ=zone))
        for name in times:
            got = os.stat(os.path.join(out, name)).st_mtime_ns
            want = os.stat(os.path.join(reference, name)).st_mtime_ns
            if got != want or got // 10**9 % 2 != 1:
                problems.append("%s: %s: the stub set %d, the reference %d" % (maker, name, got, want))
    return archive, problems


UNICODE_NAMES = ["Caf\u00e9/na\u00efve.txt", "\u03b1\u03b2\u03b3.txt", "\u043c\u0438\u0440.txt",
                 "\u65e5\u672c\u8a9e.txt", "\U0001f600.txt"]
# An ASCII stored name with a Unicode Path field (0x7075) that gives the real one.
# (Debian's zip writes none on Linux, where names are UTF-8 already.)
FIELD_NAME = ("Ubersicht.txt", "\u00dcbersicht.txt")


def unicode_path_field(stored, name):
    data = b"\x01" + struct.pack("<I", zlib.crc32(stored.encode())) + name.encode()
    return struct.pack("<HH", 0x7075, len(data)) + data


def case_unicode_names(work):
    archive = os.path.join(work, "unicode.zip")
    with zipfile.ZipFile(archive, "w") as z:
        for name in UNICODE_NAMES:
            z.writestr(name, name.encode())
        info = zipfile.ZipInfo(FIELD_NAME[0], (2024, 1, 1, 12, 0, 0))
        info.extra = unicode_path_field(*FIELD_NAME)
        z.writestr(info, FIELD_NAME[1].encode())
    target = sfx(work, archive, "unicode.exe")
    out = os.path.join(work, "out")
    start = 'start "%s" /AUTO %s' % (windows_path(target), windows_path(out))
    lines, run = drive(work, [start, "wait-exit"])
    problems = []
    if lines != ["exit 0"]:
        problems.append("transcript: %r (%s)" % (lines, run.stderr[-2000:]))
    want = {name: name.encode() for name in UNICODE_NAMES + [FIELD_NAME[1]]}
    got = {name: data for name, data in tree(out).items() if data is not None}
    if got != want:
        problems.append("files %r, expected %r" % (sorted(got), sorted(want)))
    # 7z's archive of the same names (bit 11 too), into a folder of its own.
    source = os.path.join(work, "source")
    for name in UNICODE_NAMES:
        os.makedirs(os.path.dirname(os.path.join(source, name)), exist_ok=True)
        with open(os.path.join(source, name), "wb") as f:
            f.write(name.encode())
    seven = os.path.join(work, "seven.zip")
    subprocess.run(["7z", "a", "-tzip", seven, "."], cwd=source, check=True, capture_output=True)
    seven_out = os.path.join(work, "seven-out")
    lines, run = drive(work, ['start "%s" /AUTO %s' % (windows_path(sfx(work, seven, "seven.exe")),
                                                       windows_path(seven_out)), "wait-exit"])
    if lines != ["exit 0"]:
        problems.append("7z's archive: transcript: %r (%s)" % (lines, run.stderr[-2000:]))
    got = {name: data for name, data in tree(seven_out).items() if data is not None}
    if got != {name: name.encode() for name in UNICODE_NAMES}:
        problems.append("7z's archive: files %r" % sorted(got))
    # Again into the first folder: the first file exists, and the question names it
    # (the driver doubles backslashes).
    shown = windows_path(out) + "\\Caf\u00e9\\na\u00efve.txt"
    question = ("box [%s] none yes-no-cancel: File %s already exists.  Overwrite file? -> cancel"
                % (CAPTION, shown.replace("\\", "\\\\")))
    lines, run = drive(work, [start, "wait-box", "press cancel", "wait-exit"])
    if lines[:1] != [question]:
        problems.append("transcript: %r, expected %r first (%s)" % (lines, question,
                                                                 run.stderr[-2000:]))
    return archive, problems


WINDOWS_NAMES = {"notes 12:30.txt": "notes 12_30.txt", "src/aux.c": "src/_aux.c",
                 "a?b.txt": "a_b.txt", "trail.": "trail_", "CON": "_CON",
                 "dir./x.txt": "dir_/x.txt", "last.txt": "last.txt"}


def case_windows_names(work):
    archive = os.path.join(work, "names.zip")
    with zipfile.ZipFile(archive, "w") as z:
        for name in WINDOWS_NAMES:
            z.writestr(name, name.encode())
    target = sfx(work, archive, "names.exe")
    out = os.path.join(work, "out")
    lines, run = drive(work, ['start "%s" /AUTO %s' % (windows_path(target), windows_path(out)),
                              "wait-exit"])
    problems = []
    if lines != ["exit 0"]:
        problems.append("transcript: %r (%s)" % (lines, run.stderr[-2000:]))
    want = {written: stored.encode() for stored, written in WINDOWS_NAMES.items()}
    got = {name: data for name, data in tree(out).items() if data is not None}
    if got != want:
        problems.append("files %r, expected %r" % (sorted(got), sorted(want)))
    return archive, problems


def case_replaced_whole(work):
    """Files already there are replaced by whole, checked entries only (ANSI and
    UTF-8 names); the one whose CRC fails keeps its old content, and nothing else
    is left beside them."""
    names = ["a.txt", "\u00dcbersicht \u00e9t\u00e9.txt", "b.txt"]
    archive = os.path.join(work, "replace.zip")
    with zipfile.ZipFile(archive, "w") as z:
        for name in names:
            z.writestr(name, ("new " + name).encode())
    # The same wrong CRC in the local and the central header, as mksfx demands.
    crc = struct.pack("<I", zipfile.ZipFile(archive).getinfo("b.txt").CRC)
    with open(archive, "rb") as f:
        data = f.read()
    if data.count(crc) != 2:
        return archive, ["b.txt's CRC is not found exactly twice in the archive"]
    with open(archive, "wb") as f:
        f.write(data.replace(crc, struct.pack("<I", struct.unpack("<I", crc)[0] ^ 1)))
    target = os.path.join(work, "replace.exe")
    subprocess.run([args.mksfx, "--stub", args.stub, "--zip", archive, "--overwrite", "--out",
                    target], check=True, capture_output=True)
    out = os.path.join(work, "out")
    os.makedirs(out)
    for name in names:
        with open(os.path.join(out, name), "wb") as f:
            f.write(("old " + name).encode())
    lines, run = drive(work, ['start "%s" /AUTO %s' % (windows_path(target), windows_path(out)),
                              "wait-box", "press ok", "wait-exit"])
    problems = []
    if len(lines) != 2 or "Bad CRC" not in lines[0] or lines[1] != "exit 2":
        problems.append("transcript: %r (%s)" % (lines, run.stderr[-2000:]))
    want = {name: (("old " if name == "b.txt" else "new ") + name).encode() for name in names}
    if tree(out) != want:
        problems.append("files %r, expected %r" % (tree(out), want))
    return archive, problems


def run_cases(cases, programs):
    """The command line of a script of cases: --list, or one case of cases (a name
    and a function of the case's work folder that returns the archive and the
    problems found). programs: the host programs the cases need."""
    global args
    parser = argparse.ArgumentParser()
    parser.add_argument("case")
    for option in ("--stub", "--driver", "--mksfx", "--work"):
        parser.add_argument(option)
    if sys.argv[1:] == ["--list"]:
        print("\n".join(cases))
        return 0
    args = parser.parse_args()
    status = wine_prerequisites.check(args.stub, (args.driver,), programs)
    if status:
        return status
    work = os.path.join(args.work, args.case)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    archive, problems = cases[args.case](work)
    print("archive: " + archive)
    for p in problems:
        print("problem: " + p)
    return 1 if problems else 0


def main():
    return run_cases({"real-archive": case_real_archive, "seasons": case_seasons,
                      "no-password-flag": case_no_password_flag,
                      "unicode-names": case_unicode_names,
                      "windows-names": case_windows_names, "exact-times": case_exact_times,
                      "replaced-whole": case_replaced_whole},
                     ("zip", "unzip", "7z"))


if __name__ == "__main__":
    sys.exit(main())
