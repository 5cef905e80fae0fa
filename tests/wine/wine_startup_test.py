#!/usr/bin/env python3
"""Runs one case of the start-up table (tests/startup/startup_cases.py) with the
real stub under Wine: the test driver starts the self-extractor, answers each
message box as the case says, closes the main dialog when the program goes on to
it, and reports the exit code. Its transcript must match the case exactly.

  wine_startup_test.py CASE --stub STUB --driver DRIVER --mksfx MKSFX --work DIR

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
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(root, "tests", "startup"))
import startup_cases  # noqa: E402



def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def main():
    parser = argparse.ArgumentParser()
    for option in ("--stub", "--driver", "--mksfx", "--work"):
        parser.add_argument(option, required=True)
    parser.add_argument("case")
    args = parser.parse_args()
    c = startup_cases.find(args.case)
    status = wine_prerequisites.check(args.stub, (args.driver,))
    if status:
        return status
    target = startup_cases.make_file(c, os.path.join(args.work, c.name), args.stub, args.mksfx)

    script = ["timeout 120"]
    if c.windows:
        # Wine reads the version a program sees from its per-program defaults.
        script.append(r"set-registry HKCU\Software\Wine\AppDefaults\%s Version %s"
                      % (os.path.basename(target), c.windows))
    script.append('start "%s"%s' % (windows_path(target), c.tail))
    expected = startup_cases.box_lines(c)
    for box in c.boxes:
        script += ["wait-box", "press " + box.answer]
    if c.continues:
        script += ["wait-window class=#32770", "press 2"]
        expected += ["window [%s - %s]" % (startup_cases.CAPTION, os.path.basename(target)),
                     "pressed close"]
    script.append("wait-exit")
    expected.append("exit %d" % startup_cases.exit_code(c))
    script_path = os.path.join(os.path.dirname(target), "driver-script.txt")
    with open(script_path, "w") as f:
        f.write("\n".join(script) + "\n")

    run = subprocess.run(wine_prerequisites.wine_run(args.stub) + [args.driver, windows_path(script_path)],
                         stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300)
    ok = startup_cases.compare(run.stdout.splitlines(), expected)
    if run.returncode != 0:
        print("the driver ended with %d" % run.returncode)
        ok = False
    if not ok:
        print("driver script:\n  " + "\n  ".join(script))
        if run.stderr.strip():
            print("Wine said:\n" + run.stderr)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
