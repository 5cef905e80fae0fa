#!/usr/bin/env python3
"""Environment variables in the unzip folder, the real stub under Wine.

  folder_variables_wine_test.py --list
  folder_variables_wine_test.py CASE --stub STUB --driver DRIVER --mksfx MKSFX --work DIR

Cases:
  localappdata  the builder's folder %LOCALAPPDATA%\\... shows filled in in the
                folder field (Wine's own value for the user), and a folder typed
                with %LOCALAPPDATA% and %% is filled in the same way: the files land
                in the user's AppData\\Local under drive C
  undefined     a variable that is not defined: in the dialog (/AUTO), the error box
                naming it and the dialog still open; with /SILENT, no window at all
                and exit code 2; no folder named after the variable either way

Fails when the Windows build or Wine is missing.
"""
import argparse
import glob
import os
import shutil
import subprocess
import sys
import zipfile

import wine_prerequisites

CAPTION = "Tarvix Self-Extractor"
CASES = ("localappdata", "undefined")
FILES = {"readme.txt": b"Environment variables in folders.\n",
         "sub/data.txt": b"".join(b"%d\n" % i for i in range(2000))}
args = None


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def shown(text):
    """A text as the driver prints it: backslashes doubled."""
    return text.replace("\\", "\\\\")


def drive(script, env=None):
    path = os.path.join(args.work, "driver-script.txt")
    with open(path, "w") as f:
        f.write("\n".join(["timeout 60"] + script) + "\n")
    run = subprocess.run(wine_prerequisites.wine_run(args.stub) + [args.driver, windows_path(path)],
                         env=dict(os.environ, **(env or {})), stdin=subprocess.DEVNULL,
                         capture_output=True, text=True, timeout=300)
    return [line.rstrip("\r") for line in run.stdout.splitlines()], run


def make_sfx(name, *options):
    archive = os.path.join(args.work, name + ".zip")
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        for entry, data in FILES.items():
            z.writestr(entry, data)
    target = os.path.join(args.work, name + ".exe")
    subprocess.run([args.mksfx, "--stub", args.stub, "--quiet", "--zip", archive, "--out", target] +
                   list(options), check=True, capture_output=True)
    return target


def tree_problems(folder):
    problems = []
    for name, data in FILES.items():
        path = os.path.join(folder, name)
        if not os.path.isfile(path) or open(path, "rb").read() != data:
            problems.append("%s missing or different in %s" % (name, folder))
    return problems


def expect(problems, what, actual, expected):
    if actual != expected:
        problems.append("%s: %r, expected %r" % (what, actual, expected))


def host_path(windows):
    """A C: path of the prefix as a host path."""
    if not windows.upper().startswith("C:\\"):
        return None
    return os.path.join(wine_prerequisites.drive_c(args.stub), *windows[3:].split("\\"))


def case_localappdata():
    # A name of the row's own, so that the two stubs' rows never meet in a prefix.
    leaf = "TarvixVars-" + wine_prerequisites.stub_arch(args.stub)
    sfx = make_sfx("localappdata", "--folder", "%LOCALAPPDATA%\\" + leaf + "\\given")
    main = 'wait-window caption="%s - %s"' % (CAPTION, os.path.basename(sfx))
    typed = "%LOCALAPPDATA%\\" + leaf + "\\100%%"
    # The About box comes from a posted command, so it opens only once the dialog has
    # set itself up, field included: a state to wait for before reading the field.
    lines, run = drive(['start "%s"' % windows_path(sfx), main, "press &About", "wait-box",
                        "press ok", main, "read-control 106", "type 106 " + typed,
                        "press &Unzip", "wait-box", "press ok", main, "press &Close",
                        "wait-exit"])
    problems = []
    field = lines[4][len("control 106: "):].replace("\\\\", "\\") if len(lines) > 4 else ""
    local = field[:-len("\\" + leaf + "\\given")]
    if not (field.upper().startswith("C:\\USERS\\") and field.endswith("\\" + leaf + "\\given")
            and local.upper().endswith("\\APPDATA\\LOCAL")):
        problems.append("the folder field shows %r, not the user's AppData\\Local" % field)
        return problems + ["transcript %r (%s)" % (lines, run.stderr[-1500:])]
    window = "window [%s - %s]" % (CAPTION, os.path.basename(sfx))
    about = "box [%s] none ok: This self-extracting Zip file was created by" % CAPTION
    if not lines[2].startswith(about):
        problems.append("%r is not the About box" % lines[2])
    expect(problems, "transcript", lines[:2] + lines[3:], [
        window, "pressed about", window, "control 106: " + shown(field), "pressed unzip",
        "box [%s] none ok: %d file(s) unzipped successfully -> ok" % (CAPTION, len(FILES)),
        window, "pressed close", "exit 0"])
    base = host_path(local + "\\" + leaf)
    problems += tree_problems(os.path.join(base, "100%"))
    if os.path.exists(os.path.join(base, "given")):
        problems.append("the builder's folder was used, not the typed one")
    leftovers = [p for p in glob.glob(os.path.join(wine_prerequisites.drive_c(args.stub), "**",
                                                   "*%*"), recursive=True)
                 if "LOCALAPPDATA" in p.upper()]
    if leftovers:
        problems.append("folders named after the variable: %r" % leftovers)
    shutil.rmtree(base, ignore_errors=True)
    return problems


def case_undefined():
    name = "TARVIX_UNDEFINED_" + wine_prerequisites.stub_arch(args.stub)
    out = os.path.join(args.work, "out")
    sfx = make_sfx("undefined")
    folder = "%" + name + "%\\" + windows_path(out)[3:]
    main = 'wait-window caption="%s - %s"' % (CAPTION, os.path.basename(sfx))
    problems = []
    lines, run = drive(['start "%s" /AUTO %s' % (windows_path(sfx), folder), "wait-box",
                        "press ok", main, "press &Close", "wait-exit"])
    expect(problems, "dialog", lines, [
        "box [%s] error ok: The environment variable %s in the folder name is not defined. -> ok"
        % (CAPTION, name),
        "window [%s - %s]" % (CAPTION, os.path.basename(sfx)), "pressed close", "exit 1"])
    lines, run = drive(['start "%s" /SILENT %s' % (windows_path(sfx), folder), "wait-exit"])
    expect(problems, "silent", lines, ["exit 2"])
    strays = [p for p in glob.glob(os.path.join(args.work, "**"), recursive=True) if "%" in p]
    strays += glob.glob(os.path.join(wine_prerequisites.drive_c(args.stub), "*%*"))
    if strays or os.path.exists(out):
        problems.append("something was made: %r" % (strays or [out]))
    if problems:
        problems.append("stderr: " + run.stderr[-1500:])
    return problems


def main():
    global args
    parser = argparse.ArgumentParser()
    parser.add_argument("case", nargs="?")
    parser.add_argument("--list", action="store_true")
    for option in ("--stub", "--driver", "--mksfx", "--work"):
        parser.add_argument(option)
    args = parser.parse_args()
    if args.list:
        print("\n".join(CASES))
        return 0
    if args.case not in CASES:
        print("failed: unknown case %r" % args.case)
        return 1
    status = wine_prerequisites.check(args.stub, (args.driver, args.mksfx))
    if status:
        return status
    args.work = os.path.abspath(os.path.join(args.work, args.case))
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    problems = globals()["case_" + args.case.replace("-", "_")]()
    for p in problems:
        print("problem: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
