#!/usr/bin/env python3
"""Runs one case of the start-up table through sfxrun and compares its box lines.

  startup_table_test.py CASE --stub STUB --mksfx MKSFX --sfxrun SFXRUN --work DIR

Exit 0 when the boxes and the exit code are as expected; a stub that
has not been built fails the test.
"""
import argparse
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import startup_cases  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    for option in ("--stub", "--mksfx", "--sfxrun", "--work"):
        parser.add_argument(option, required=True)
    parser.add_argument("case")
    args = parser.parse_args()
    c = startup_cases.find(args.case)
    if not os.path.isfile(args.stub):
        print("failed: no stub at %s (make build)" % args.stub)
        return 1
    target = startup_cases.make_file(c, os.path.join(args.work, c.name), args.stub, args.mksfx)
    answers = [b.answer for b in c.boxes]
    expected = startup_cases.box_lines(c)
    if c.continues:
        # sfxrun's dialog names the file, then asks whether to unzip: No ends it.
        answers.append("no")
        expected += ["dialog: To unzip all files in *", "folder: *", "unzip? -> no"]
    work = os.path.dirname(target)
    options = [option.format(folder=work) for option in c.options]
    command = [args.sfxrun, "--answers", ",".join(answers)] + options + [target, c.tail]
    # The default folder is the temporary one: keep it inside the case's folder.
    folder = "Z:" + work.replace("/", "\\")
    environment = dict(os.environ, TMP=folder, TEMP=folder)
    run = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                         timeout=60, env=environment)
    if run.stderr:
        sys.stdout.write(run.stderr)
    ok = startup_cases.compare(run.stdout.splitlines(), expected)
    if run.returncode != startup_cases.exit_code(c):
        print("exit code %d, expected %d" % (run.returncode, startup_cases.exit_code(c)))
        ok = False
    if not ok:
        print("command: %s" % " ".join(repr(a) for a in command))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
