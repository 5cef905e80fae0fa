#!/usr/bin/env python3
"""Environment variables in the unzip folder, through sfxrun: the builder's folder,
the /AUTO and /SILENT folders, "%%", a lone "%", an undefined variable (a box in
the dialog, exit code 2 and no box when silent), a result too long for a path, and
the native program folders that a 32-bit stub on 64-bit Windows reaches through
ProgramW6432. Drive C: is a folder of the case's own.

  folder_variables_table_test.py --list
  folder_variables_table_test.py CASE --stub STUB --mksfx MKSFX --sfxrun SFXRUN --work DIR
"""
import argparse
import os
import shutil
import subprocess
import sys
import zipfile
from collections import namedtuple

CAPTION = "Tarvix Self-Extractor"
FILES = {"readme.txt": b"Environment variables in folders.\n", "sub/data.txt": b"12345\n" * 500}
UNDEFINED = "The environment variable %s in the folder name is not defined."
TOO_LONG = "The folder %s is longer than 260 characters with its environment variables filled in."
LONG_VALUE = "C:\\" + "v" * 247  # 250 characters
# Every variable a case may set; the others are removed from the run's environment.
NAMES = ("TV_BASE", "TV_NAME", "TV_LONG", "ProgramFiles", "ProgramW6432", "CommonProgramFiles",
         "CommonProgramW6432")

# folder: mksfx --folder (None: none); tail: the command tail; env: the variables set;
# lands: where the files go, under drive C: (None: nowhere); box: the error box's
# text (None: none); code: the exit code; shown: the dialog's folder line (None: lands).
Case = namedtuple("Case", "name folder tail env lands box code shown")


def case(name, folder=None, tail="/AUTO", env=None, lands=None, box=None, code=0, shown=None):
    return Case(name, folder, tail, env or {}, lands, box, code, shown)


BASE = {"TV_BASE": "C:\\Base", "TV_NAME": "My App"}
CASES = [
    case("defined", "%TV_BASE%\\App", env=BASE, lands="Base/App"),
    case("two-variables", "%TV_BASE%\\%TV_NAME%\\x", env=BASE, lands="Base/My App/x"),
    case("double-percent", "C:\\100%%\\a%%%%b", lands="100%/a%%b"),
    case("lone-percent-kept", "C:\\50%off", lands="50%off"),
    case("no-variable-unchanged", "C:\\Plain", lands="Plain"),
    case("auto-folder", None, "/AUTO %TV_BASE%\\Command", BASE, "Base/Command"),
    case("silent-folder", None, "/SILENT %TV_BASE%\\Quiet", BASE, "Base/Quiet"),
    case("undefined", "%TV_NONE%\\App", env=BASE, box=UNDEFINED % "TV_NONE", code=1,
         shown="%TV_NONE%\\App"),
    case("undefined-silent", "%TV_NONE%\\App", "/SILENT", BASE, box=UNDEFINED % "TV_NONE",
         code=2),
    case("too-long", "%TV_LONG%\\" + "x" * 10, env={"TV_LONG": LONG_VALUE},
         box=TOO_LONG % ("%TV_LONG%\\" + "x" * 10), code=1, shown="%TV_LONG%\\" + "x" * 10),
    # The exact limit is the unit test's; here the files' own names must fit behind it.
    case("long-value-fits", "%TV_LONG%\\" + "x" * 9, env={"TV_LONG": LONG_VALUE[:-20]},
         lands="v" * 227 + "/" + "x" * 9),
    case("program-files-wow64", "%ProgramFiles%\\App\\%CommonProgramFiles%",
         env={"ProgramFiles": "C:\\PF86", "ProgramW6432": "C:\\PF",
              "CommonProgramFiles": "CF86", "CommonProgramW6432": "CF"}, lands="PF/App/CF"),
    case("program-files-32-bit-windows", "%ProgramFiles%\\App",
         env={"ProgramFiles": "C:\\PF86"}, lands="PF86/App"),
]


def make_sfx(c, work, stub, mksfx):
    archive = os.path.join(work, "sample.zip")
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in FILES.items():
            z.writestr(name, data)
    target = os.path.join(work, "vars.exe")
    folder = ["--folder", c.folder] if c.folder is not None else []
    subprocess.run([mksfx, "--stub", stub, "--quiet", "--zip", archive, "--out", target] + folder,
                   check=True, capture_output=True)
    return target


def listing(root):
    found = []
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            found.append(os.path.relpath(os.path.join(folder, name), root))
    return sorted(found)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", nargs="?")
    parser.add_argument("--list", action="store_true")
    for option in ("--stub", "--mksfx", "--sfxrun", "--work"):
        parser.add_argument(option)
    args = parser.parse_args()
    if args.list:
        print("\n".join(c.name for c in CASES))
        return 0
    c = next((c for c in CASES if c.name == args.case), None)
    if c is None:
        print("failed: unknown case %r" % args.case)
        return 1
    for path in (args.stub, args.sfxrun, args.mksfx):
        if not path or not os.path.isfile(path):
            print("failed: %s is missing (make build)" % path)
            return 1
    work = os.path.abspath(os.path.join(args.work, c.name))
    shutil.rmtree(work, ignore_errors=True)
    drive = os.path.join(work, "c")
    os.makedirs(drive)
    sfx = make_sfx(c, work, args.stub, args.mksfx)
    environment = {k: v for k, v in os.environ.items() if k not in NAMES}
    environment.update(c.env)
    run = subprocess.run([args.sfxrun, "--answers", "ok", "--drive", "C=" + drive, sfx, c.tail],
                         stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60,
                         env=environment)
    # Each entry's status line is sfxrun's; only the folder and the outcome matter here.
    lines = [line for line in run.stdout.splitlines() if not line.startswith("status: Unzipping ")]
    problems = []
    silent = c.tail.startswith("/SILENT")
    expected = []
    if not silent:
        shown = c.shown or "C:\\" + c.lands.replace("/", "\\")
        expected = ["dialog: To unzip all files in vars.exe to the specified folder press the "
                    "Unzip button.", "folder: " + shown]
    if c.box:
        # A silent run shows no box; sfxrun says which box it kept back.
        expected.append("%s [%s] error ok: %s -> ok" % ("silent" if silent else "box", CAPTION,
                                                         c.box.replace("\\", "\\\\")))
    elif c.lands and not silent:
        expected.append("status: %d file(s) unzipped successfully" % len(FILES))
    if lines != expected:
        problems.append("transcript %r, expected %r" % (lines, expected))
    if run.returncode != c.code:
        problems.append("exit code %d, expected %d" % (run.returncode, c.code))
    made = listing(drive)
    if c.lands:
        target = os.path.join(drive, c.lands)
        for name, data in FILES.items():
            path = os.path.join(target, name)
            if not os.path.isfile(path) or open(path, "rb").read() != data:
                problems.append("%s missing or different under C:\\%s" % (name, c.lands))
        first = c.lands.split("/")[0] + os.sep
        strays = [m for m in made if not (m + os.sep).startswith(first)]
        if strays:
            problems.append("made elsewhere: %r" % strays)
    elif made:
        problems.append("something was made on C: %r" % made)
    if any("TV_" in m or "ProgramFiles" in m for m in made):
        problems.append("a folder named after a variable: %r" % made)
    if problems:
        problems.append("stderr: %s" % run.stderr[-1500:])
    for p in problems:
        print("problem: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
