#!/usr/bin/env python3
"""Installer mode and silent runs of the real stub under Wine.

  installer_wine_test.py --list
  installer_wine_test.py CASE --stub STUB --driver DRIVER --probe PROBE --mksfx MKSFX --work DIR

The self-extractors carry installer_probe.exe (tests/wine/installer_probe.c) as
app\\probe.exe and run it after unzipping. Cases:
  exit-code         the probe's exit code is the stub's; its folder is the unzip folder;
                    the builder's arguments and those after "--" arrive intact (blanks,
                    quotes); waiting for the tree, the probe's child has ended too
  wait-program      --wait program: the stub ends while the probe's child still runs
  temporary-folder  --temp: the probe runs in a new folder under the temporary folder,
                    which is gone afterwards; a junction in it to an outside folder
                    (where Wine makes one) is removed without touching that folder
  missing-program   a command whose program is not there: the clear message, exit 5
  silent-damaged-entry, silent-damaged-file, silent-no-password
                    --silent: no window at all (the driver would wait on it), the run
                    ends by itself with 2, 4 and 1
  library-search    Wine's relay trace of the stub's process: the DLL search is
                    restricted to the system folder (SetDefaultDllDirectories with
                    LOAD_LIBRARY_SEARCH_SYSTEM32) before it loads any library

Fails when the Win32 build or Wine is missing.
"""
import argparse
import os
import shutil
import subprocess
import sys

import wine_prerequisites

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "installer"))
from installer_test import damage_entry, damage_stub  # noqa: E402

CAPTION = "Tarvix Self-Extractor"
CASES = ("exit-code", "wait-program", "temporary-folder", "missing-program",
         "silent-damaged-entry", "silent-damaged-file", "silent-no-password", "library-search")
# Only these calls are traced; the loader's own lines say which libraries come in.
RELAY_INCLUDE = ("KERNEL32.SetDefaultDllDirectories;KERNEL32.SetDllDirectoryW;KERNEL32.LoadLibraryA;"
                 "KERNEL32.LoadLibraryW;KERNEL32.LoadLibraryExA;KERNEL32.LoadLibraryExW")
args = None


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def drive(script, env=None):
    path = os.path.join(args.work, "driver-script.txt")
    with open(path, "w") as f:
        f.write("\n".join(["timeout 120"] + script) + "\n")
    run = subprocess.run(wine_prerequisites.wine_run(args.stub) + [args.driver, windows_path(path)],
                         env=dict(os.environ, **(env or {})), stdin=subprocess.DEVNULL,
                         capture_output=True, text=True, timeout=300)
    return [line.rstrip("\r") for line in run.stdout.splitlines()], run


def make_sfx(name, *options, files=None):
    source = os.path.join(args.work, "src-" + name)
    os.makedirs(os.path.join(source, "app"))
    shutil.copy(args.probe, os.path.join(source, "app", "probe.exe"))
    for relative, data in (files or {"readme.txt": b"read me\n" * 200}).items():
        with open(os.path.join(source, "app", relative), "wb") as f:
            f.write(data)
    target = os.path.join(args.work, name + ".exe")
    subprocess.run([args.mksfx, "--stub", args.stub, "--quiet", "--out", target] + list(options) +
                   [os.path.join(source, "app")], check=True, capture_output=True)
    return target


def record_lines(record):
    with open(record, encoding="latin-1") as f:
        return [line.rstrip("\r\n") for line in f]


def probe_env(record, **more):
    env = {"PROBE_RECORD": windows_path(record)}
    env.update(more)
    return env


def expect(problems, what, actual, expected):
    if actual != expected:
        problems.append("%s: %r, expected %r" % (what, actual, expected))


def case_exit_code():
    sfx = make_sfx("exitcode", "--run", r'app\probe.exe 7 "first arg"')
    out = os.path.join(args.work, "out")
    record = os.path.join(args.work, "record.txt")
    tail = '/AUTO "%s" -- two "blank and \\"quote\\"" -info' % windows_path(out)
    lines, run = drive(['start "%s" %s' % (windows_path(sfx), tail), "wait-exit"],
                       probe_env(record))
    problems = []
    expect(problems, "transcript", lines, ["exit 7"])
    if not os.path.exists(record):
        return problems + ["the probe did not run: %s" % run.stderr[-2000:]]
    got = record_lines(record)
    program = windows_path(os.path.join(out, "app", "probe.exe"))
    expect(problems, "record", got, [
        "cwd=" + windows_path(out),
        'line="%s" 7 "first arg" two "blank and \\"quote\\"" -info' % program,
        "arg=[7]", "arg=[first arg]", "arg=[two]", 'arg=[blank and "quote"]', "arg=[-info]",
        "has=app"])
    if not os.path.exists(record + ".child"):
        problems.append("the stub ended before the probe's child (--wait tree)")
    return problems


def case_wait_program():
    sfx = make_sfx("program", "--run", r"app\probe.exe 3", "--wait", "program")
    out = os.path.join(args.work, "out")
    record = os.path.join(args.work, "record.txt")
    gate = os.path.join(args.work, "gate")
    # The child outlives the row: a kept Wine session would let it finish (and
    # hold the row's output open until it does), so this row ends its session.
    lines, run = drive(['start "%s" /AUTO %s' % (windows_path(sfx), windows_path(out)),
                        "wait-exit"], dict(probe_env(record, PROBE_GATE=windows_path(gate)),
                                           SFX_WINE_KEEP="0"))
    problems = []
    expect(problems, "transcript", lines, ["exit 3"])
    if os.path.exists(record + ".child"):
        problems.append("the child had ended: the stub waited for more than the program")
    open(gate, "w").close()  # the child may end now
    return problems


def case_temporary_folder():
    sfx = make_sfx("temporary", "--run", r"app\probe.exe 6", "--temp")
    record = os.path.join(args.work, "record.txt")
    outside = os.path.join(args.work, "outside")
    os.makedirs(outside)
    with open(os.path.join(outside, "keep.txt"), "w") as f:
        f.write("keep\n")
    lines, run = drive(['start "%s"' % windows_path(sfx), "wait-exit"],
                       probe_env(record, PROBE_LINK_TO=windows_path(outside)))
    problems = []
    expect(problems, "transcript", lines, ["exit 6"])
    if not os.path.exists(record):
        return problems + ["the probe did not run: %s" % run.stderr[-2000:]]
    got = record_lines(record)
    folder = got[0][len("cwd="):]
    name = folder.rsplit("\\", 1)[-1]
    if not (folder.upper().startswith("C:\\USERS\\") and "\\TEMP\\" in folder.upper() and
            name.startswith("sfx") and len(name) == 19):
        problems.append("the probe ran in %s, not in a new folder under the temporary folder"
                        % folder)
    if "has=app" not in got:
        problems.append("the temporary folder held no app during the run: %r" % got)
    junction = [line for line in got if line.startswith("junction=")]
    print("Wine's junction: %s" % (junction[0][len("junction="):] if junction else "not tried"))
    host = os.path.join(wine_prerequisites.drive_c(args.stub), *folder.split("\\")[1:])
    if os.path.lexists(host) or os.path.lexists(host.replace("/users/", "/Users/")):
        problems.append("the temporary folder %s is still there" % host)
    if not os.path.exists(os.path.join(outside, "keep.txt")):
        problems.append("the junction's target lost its contents")
    return problems


def case_missing_program():
    sfx = make_sfx("missing", "--run", r"app\missing.exe")
    out = os.path.join(args.work, "out")
    program = windows_path(os.path.join(out, "app", "missing.exe"))
    lines, run = drive(['start "%s" /AUTO %s' % (windows_path(sfx), windows_path(out)),
                        "wait-box", "press ok", "wait-exit"])
    problems = []
    expect(problems, "transcript", lines, [
        "box [%s] error ok: Could not start %s (error 2). -> ok" % (CAPTION, program.replace(
            "\\", "\\\\")), "exit 5"])
    return problems


def silent_run(sfx, code, *tail):
    out = os.path.join(args.work, "out")
    lines, run = drive(['start "%s" /AUTO %s' % (windows_path(sfx), windows_path(out))] +
                       list(tail) + ["wait-exit"])
    problems = []
    expect(problems, "transcript", lines, ["exit %d" % code])
    return problems


def case_silent_damaged_entry():
    sfx = make_sfx("damaged", "--silent", "--level", "0")
    damage_entry(sfx, "app/readme.txt")
    return silent_run(sfx, 2)


def case_silent_damaged_file():
    sfx = make_sfx("damagedfile", "--silent")
    damage_stub(sfx)
    return silent_run(sfx, 4)


def case_silent_no_password():
    password = os.path.join(args.work, "password")
    with open(password, "w") as f:
        f.write("secret\n")
    sfx = make_sfx("locked", "--silent", "--encrypt", "--password-file", password)
    return silent_run(sfx, 1)


def case_library_search():
    sfx = make_sfx("search", "--silent")
    out = os.path.join(args.work, "out")
    lines, run = drive([r'set-registry HKCU\Software\Wine\Debug RelayInclude "%s"' % RELAY_INCLUDE,
                        'start "%s" /AUTO %s' % (windows_path(sfx), windows_path(out)),
                        "wait-exit"], {"WINEDEBUG": "+relay,+loaddll"})
    problems = []
    expect(problems, "transcript", lines, ["exit 0"])
    trace = run.stderr.splitlines()
    started = [line for line in trace if "Loaded" in line and "search.exe" in line]
    if not started:
        return problems + ["no trace of the stub's process"]
    thread = started[0].split(":", 1)[0]
    ours = [line for line in trace if line.startswith(thread + ":")]
    entry = next((i for i, line in enumerate(ours) if "Starting thread proc" in line), None)
    if entry is None:
        return problems + ["the stub's entry is not in the trace"]
    after = [line.split(":", 1)[1] for line in ours[entry + 1:]
             if "Call KERNEL32." in line or "Loaded" in line]
    if not after or not after[0].startswith("Call KERNEL32.SetDefaultDllDirectories(00000800)"):
        problems.append("the first library call of the stub is not the restriction: %r"
                        % after[:3])
    return problems


def main():
    global args
    if sys.argv[1:] == ["--list"]:
        print("\n".join(CASES))
        return 0
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=CASES)
    for option in ("--stub", "--driver", "--probe", "--mksfx", "--work"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    status = wine_prerequisites.check(args.stub, [args.driver, args.probe, args.mksfx])
    if status:
        return status
    args.work = os.path.join(args.work, args.case)
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    problems = globals()["case_" + args.case.replace("-", "_")]()
    if problems:
        print("\n".join(problems))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
