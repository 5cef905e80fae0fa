#!/usr/bin/env python3
"""The probe that decides which stubs this machine runs under Wine, and the path
taken where 32-bit programs can't run (forced with SFX_WINE_NO32=1, so that it is
tested on any machine): the PE32 rows and the PE32 prefix skip with the probe's
reason, the PE32+ rows go on.

  probe_test.py --stub32 STUB --stub64 STUB
"""
import argparse
import os
import subprocess
import sys

import wine_prerequisites

here = os.path.dirname(os.path.abspath(__file__))
FORCED = dict(os.environ, SFX_WINE_NO32="1")
NO32_LINE = "Wine: 32-bit programs are switched off (SFX_WINE_NO32=1): PE32+ stub only"


def run(command, env=None):
    done = subprocess.run(command, env=env, capture_output=True, text=True)
    return done.returncode, done.stdout.strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--stub32", required=True)
    parser.add_argument("--stub64", required=True)
    args = parser.parse_args()
    problems = []

    def expect(what, actual, wanted):
        if actual != wanted:
            problems.append("%s: %r, expected %r" % (what, actual, wanted))

    # Unforced, the answer comes from starting the 32-bit loader: yes or the
    # kernel's refusal, nothing else.
    status, line = run([wine_prerequisites.WINE_ENV, "probe"])
    print(line)
    expected = {0: "Wine: 32-bit programs run here: PE32 stub and PE32+ stub",
                3: "Wine: this kernel cannot run 32-bit programs (exec format error): "
                   "PE32+ stub only"}
    expect("the probe", line, expected.get(status, "exit 0 or 3"))

    expect("the forced probe", run([wine_prerequisites.WINE_ENV, "probe"], FORCED), (3, NO32_LINE))
    expect("the PE32 prefix, forced",
           run([os.path.join(here, "prepare_prefix.sh"), "32"], FORCED), (77, "skipped: " + NO32_LINE))
    os.environ["SFX_WINE_NO32"] = "1"
    expect("the kind of the PE32 stub", wine_prerequisites.stub_arch(args.stub32), "32")
    expect("the kind of the PE32+ stub", wine_prerequisites.stub_arch(args.stub64), "64")
    expect("a PE32 row, forced", wine_prerequisites.check(args.stub32, ()), 77)
    expect("a PE32+ row, forced", wine_prerequisites.check(args.stub64, ()), 0)
    expect("a row whose driver is missing", wine_prerequisites.check(args.stub64, ("/nonexistent",)), 1)
    for p in problems:
        print("problem: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
