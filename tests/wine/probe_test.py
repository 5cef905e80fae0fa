#!/usr/bin/env python3
"""The probe that says whether this machine runs the PE32 stub under Wine:
natively, through the emulator registered where the kernel refuses 32-bit
programs, or not at all (and why). Its commands are faked for each outcome; the
real probe must then say that 32-bit programs run, since every Wine target makes
sure of it first. SFX_WINE_NO32=1 still takes the PE32+-only path, where the PE32
rows and prefix skip with the probe's reason and the PE32+ rows go on.

  probe_test.py --stub32 STUB --stub64 STUB
"""
import argparse
import os
import subprocess
import sys
import tempfile

import wine_prerequisites

here = os.path.dirname(os.path.abspath(__file__))
FORCED = dict(os.environ, SFX_WINE_NO32="1")
NO32_LINE = "Wine: 32-bit programs are switched off (SFX_WINE_NO32=1): PE32+ stub only"
NATIVE = "Wine: 32-bit programs run here natively: PE32 stub and PE32+ stub"
EMULATED = ("Wine: 32-bit programs run here through the emulator (/usr/bin/qemu-i386): "
            "PE32 stub and PE32+ stub")
CANT = "Wine: 32-bit programs can't run here: "
REFUSED = "bash: line 1: /usr/lib/wine/wine: cannot execute binary file: Exec format error"
HANDLER = "enabled\ninterpreter /usr/bin/qemu-i386\nflags: F\n"

# (what, 32-bit loader's output and exit code or None for missing, binfmt handler
#  file or None, expected exit code, expected line)
CASES = [
    ("runs natively", ("wine-8.0", 0), None, 0, NATIVE),
    ("runs through the emulator", ("wine-8.0", 0), HANDLER, 0, EMULATED),
    ("the kernel refuses, no emulator", (REFUSED, 126), None, 2,
     CANT + "the kernel refuses them (exec format error) and no emulator is registered (make deps)"),
    ("the kernel refuses, emulator switched off", (REFUSED, 126), HANDLER.replace("enabled", "disabled"), 2,
     CANT + "the kernel refuses them (exec format error) and no emulator is registered (make deps)"),
    ("the loader fails otherwise", ("wine: could not load ntdll.so", 1), HANDLER, 2,
     CANT + "the 32-bit Wine loader failed to start (1): wine: could not load ntdll.so"),
    ("wine32 missing", None, None, 2,
     CANT + "{dir}/wine32 is missing: wine32 is not installed (make deps)"),
]


def run(command, env=None):
    done = subprocess.run(command, env=env, capture_output=True, text=True)
    return done.returncode, done.stdout.strip()


def faked_probe(folder, loader, handler):
    wine32 = os.path.join(folder, "wine32")
    wine64 = os.path.join(folder, "wine64")
    binfmt = os.path.join(folder, "binfmt")
    os.makedirs(binfmt)
    for path, said in ((wine32, loader), (wine64, ("wine-8.0", 0))):
        if said is None:
            continue
        with open(path, "w") as f:
            f.write("#!/bin/sh\necho '%s'\nexit %d\n" % said)
        os.chmod(path, 0o755)
    if handler is not None:
        with open(os.path.join(binfmt, "sfx-i386"), "w") as f:
            f.write(handler)
    env = dict(os.environ, SFX_PROBE_WINE32=wine32, SFX_PROBE_WINE64=wine64, SFX_BINFMT_DIR=binfmt)
    env.pop("SFX_WINE_NO32", None)
    return run([wine_prerequisites.WINE_ENV, "probe"], env)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--stub32", required=True)
    parser.add_argument("--stub64", required=True)
    args = parser.parse_args()
    problems = []

    def expect(what, actual, wanted):
        if actual != wanted:
            problems.append("%s: %r, expected %r" % (what, actual, wanted))

    for what, loader, handler, status, line in CASES:
        with tempfile.TemporaryDirectory() as folder:
            expect(what, faked_probe(folder, loader, handler), (status, line.format(dir=folder)))

    status, line = run([wine_prerequisites.WINE_ENV, "probe"])
    print(line)
    if os.environ.get("SFX_WINE_NO32", "0") != "0":
        expect("this machine's probe, forced", (status, line), (3, NO32_LINE))
    else:
        expect("this machine's probe", (status, line in (NATIVE, EMULATED)), (0, True))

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
