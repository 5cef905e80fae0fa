#!/usr/bin/env python3
"""Runs one hostile-archive case (hostile_cases.py) through sfxrun in a sandbox of
its own: C: (the target folder's drive), D: (the self-extractor; A:, a removable
disk labelled as the first of a set, for the spanned case) and Z: (in place of the
host's root) are all folders of the case's work folder. The box lines and the
result must be the case's, the files in the target folder must be the case's, and
nothing outside the target folder may change.

  hostile_test.py CASE --stub STUB --sfxrun SFXRUN --work DIR

Exit 77 (skipped) when the Win32 stub has not been built.
"""
import argparse
import os
import shutil
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
import hostile_cases  # noqa: E402


def listing(folder):
    """Every path under folder, relative, folders with a trailing slash."""
    found = []
    for base, dirs, files in os.walk(folder):
        rel = os.path.relpath(base, folder)
        for d in dirs:
            found.append(os.path.normpath(os.path.join(rel, d)) + "/")
        for f in files:
            found.append(os.path.normpath(os.path.join(rel, f)))
    return sorted(found)


def check_files(c, target_host):
    """Problems with the target folder's content, one a line."""
    problems = []
    if c.files is None:
        return problems
    present = [p for p in listing(target_host) if not p.endswith("/")] \
        if os.path.isdir(target_host) else []
    for name, content in c.files.items():
        path = os.path.join(target_host, name)
        if not os.path.isfile(path):
            problems.append("missing %s" % name)
        elif open(path, "rb").read() != content:
            problems.append("content differs: %s" % name)
    for name in present:
        if name not in c.files:
            problems.append("unexpected file %s" % name)
    return problems


def run_problems(c, actual, expected, work, target_host, before, module, image):
    """Everything wrong with a finished run: its transcript, its files, anything made
    outside the target folder or removed, a changed self-extractor."""
    problems = []
    if actual != expected:
        problems.append("expected:\n  %s\nactual:\n  %s" % ("\n  ".join(expected),
                                                           "\n  ".join(actual)))
    problems += check_files(c, target_host)
    target_prefix = os.path.relpath(target_host, work)
    for path in listing(work):
        inside = path == target_prefix + "/" or path.startswith(target_prefix + "/")
        above_target = target_prefix.startswith(path.rstrip("/") + "/")
        if not inside and not above_target and path not in before:
            problems.append("made outside the target folder: %s" % path)
    for path in before:
        if not os.path.exists(os.path.join(work, path)):
            problems.append("removed: %s" % path)
    if open(module, "rb").read() != image:
        problems.append("the self-extractor changed")
    return problems


def main():
    parser = argparse.ArgumentParser()
    for option in ("--stub", "--sfxrun", "--work"):
        parser.add_argument(option, required=True)
    parser.add_argument("case")
    args = parser.parse_args()
    c = hostile_cases.find(args.case)
    if not os.path.isfile(args.stub):
        print("skipped: no stub at %s (build the Win32 side first)" % args.stub)
        return 77
    work = os.path.abspath(os.path.join(args.work, c.name))
    if os.path.isdir(work):
        shutil.rmtree(work)
    drives = {letter: os.path.join(work, letter.lower()) for letter in "CDZ"}
    for folder in drives.values():
        os.makedirs(folder)
    options = ["--drive", "C=" + drives["C"], "--drive", "Z=" + drives["Z"]]
    if c.layout == "spanned-empty-volume":
        disk = os.path.join(work, "a")
        os.makedirs(disk)
        module, module_windows = os.path.join(disk, "case.exe"), "A:\\case.exe"
        open(os.path.join(disk, "case.ZIP"), "wb").close()  # the first volume, empty
        options += ["--medium", "A=%s=PKBACK# 001" % disk]
    else:
        module, module_windows = os.path.join(drives["D"], "case.exe"), "D:\\case.exe"
        options += ["--drive", "D=" + drives["D"]]
    target = hostile_cases.target_folder("C:\\OUT", c)
    target_host = os.path.join(drives["C"], *target.split("\\")[1:])
    hostile_cases.make_file(c, args.stub, module, target)
    image = open(module, "rb").read()
    if c.password:
        password_file = os.path.join(work, "password")
        with open(password_file, "w") as f:
            f.write(hostile_cases.PASSWORD + "\n")
        options += ["--password-file", password_file]
    before = listing(work)
    answers = ",".join(b.answer for b in c.boxes)
    command = [args.sfxrun, "--answers", answers or "none"] + options + [module,
                                                                          "/AUTO " + target]
    environment = dict(os.environ, TMP="Z:\\", TEMP="Z:\\")
    run = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                         timeout=120, env=environment)
    lines = run.stdout.splitlines()
    actual = [line for line in lines if line.startswith("box ")]
    statuses = [line for line in lines if line.startswith("status: ") and
                not line.startswith("status: Unzipping ")]
    actual += statuses[-1:]
    expected = hostile_cases.box_lines(c, module_windows, target) + hostile_cases.result_lines(c)
    problems = run_problems(c, actual, expected, work, target_host, before, module, image)
    if run.returncode != hostile_cases.exit_code(c):
        problems.append("exit code %d, expected %d" % (run.returncode, hostile_cases.exit_code(c)))
    if problems:
        print("\n".join(problems))
        print("command: %s" % " ".join(repr(a) for a in command))
        if run.stderr:
            print("stderr:\n" + run.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
