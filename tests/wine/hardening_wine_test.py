#!/usr/bin/env python3
"""Runs one hostile-archive case (tests/hardening/hostile_cases.py) with the real stub
under Wine, unattended ("/AUTO <folder>"): the test driver starts the self-extractor,
answers each box as the case says and waits for the exit. The transcript must be the
case's boxes and its exit code, the target folder must hold the case's files, and nothing
may appear beside the target folder or where an escaping name would have put it
(the work folder, its parent, Wine's C: drive).

  hardening_wine_test.py CASE --stub STUB --driver DRIVER --work DIR

Fails when the Win32 build or Wine is missing.
"""
import argparse
import os
import shutil
import subprocess
import sys

import wine_prerequisites

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(os.path.dirname(here))
sys.path.insert(0, os.path.join(root, "tests", "hardening"))
import hostile_cases  # noqa: E402
from hostile_test import listing, run_problems  # noqa: E402

ESCAPED_NAME = "evil.txt"  # what every climbing name of the cases would write


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def main():
    parser = argparse.ArgumentParser()
    for option in ("--stub", "--driver", "--work"):
        parser.add_argument(option, required=True)
    parser.add_argument("case")
    args = parser.parse_args()
    c = hostile_cases.find(args.case)
    status = wine_prerequisites.check(args.stub, (args.driver,))
    if status:
        return status
    work = os.path.abspath(os.path.join(args.work, c.name))
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    module = os.path.join(work, "case.exe")
    target = hostile_cases.target_folder(windows_path(os.path.join(work, "OUT")), c)
    target_host = os.path.join(work, *target.split("\\")[len(windows_path(work).split("\\")):])
    hostile_cases.make_file(c, args.stub, module, target)
    image = open(module, "rb").read()

    script = ["timeout 120", 'start "%s" /AUTO %s' % (windows_path(module), target)]
    for box in c.boxes:
        script += ["wait-box", "press " + box.answer]
    script.append("wait-exit")
    script_path = os.path.join(work, "driver-script.txt")
    with open(script_path, "w") as f:
        f.write("\n".join(script) + "\n")
    before = listing(work)
    watched = [os.path.join(os.path.dirname(work), ESCAPED_NAME),
               os.path.join(wine_prerequisites.drive_c(args.stub), ESCAPED_NAME)]
    already = [p for p in watched if os.path.exists(p)]

    run = subprocess.run(wine_prerequisites.wine_run(args.stub) + [args.driver, windows_path(script_path)],
                         stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300)
    actual = [line.rstrip("\r") for line in run.stdout.splitlines()]
    expected = hostile_cases.box_lines(c, windows_path(module), target) + [
        "exit %d" % hostile_cases.exit_code(c)]
    problems = run_problems(c, actual, expected, work, target_host, before, module, image)
    if run.returncode != 0:
        problems.append("the driver ended with %d" % run.returncode)
    problems += ["made outside the target folder: %s" % p for p in watched
                 if os.path.exists(p) and p not in already]
    if problems:
        print("\n".join(problems))
        print("driver script:\n  " + "\n  ".join(script))
        if run.stderr.strip():
            print("Wine said:\n" + run.stderr[-3000:])
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
