#!/usr/bin/env python3
"""Self-extractors that carry their publisher's identity, run by Wine.

  identity_wine_test.py --list
  identity_wine_test.py CASE --stub STUB --driver DRIVER --mksfx MKSFX --work DIR

mksfx rebuilds the stub's resource section for these (the relocations behind it
move with it), so each case checks that the loader still takes the file and the
stub unzips, unattended ("/AUTO folder"), the same tree it was given. Wine runs
a program that asks for elevation without a prompt. Cases:
  every-option      an icon of four sizes (256 pixels as PNG), every version string
                    and --elevation requireAdministrator
  large-icon        a 256-pixel bitmap icon, which moves the relocations by many
                    pages, and --elevation highestAvailable

Fails when the Windows build, Wine, ImageMagick or icoutils is missing.
"""
import argparse
import os
import shutil
import subprocess
import sys

import wine_prerequisites

CASES = ("every-option", "large-icon")
VERSION_INFO = ("FileVersion=2.5.0.1", "ProductVersion=2.5", "CompanyName=Example Ltd",
                "ProductName=Example", "FileDescription=Example setup",
                "LegalCopyright=(c) Example Ltd", "OriginalFilename=setup.exe",
                "Comments=Made for the identity test")
args = None


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def make_icon(name, sizes, compressed):
    """An .ico of the sizes, each drawn differently; those in compressed as PNG."""
    images = []
    for size in sizes:
        png = os.path.join(args.work, "%s-%d.png" % (name, size))
        subprocess.run(["convert", "-size", "%dx%d" % (size, size),
                        "gradient:rgba(%d,40,200,1)-rgba(250,%d,0,0.3)" % (size, size),
                        "png32:" + png], check=True)
        images += (["-r", png] if size in compressed else [png])
    icon = os.path.join(args.work, name + ".ico")
    subprocess.run(["icotool", "-c", "-o", icon] + images, check=True)
    return icon


def make_source():
    source = os.path.join(args.work, "src")
    os.makedirs(os.path.join(source, "docs"))
    files = {"readme.txt": b"read me\n" * 300, os.path.join("docs", "data.bin"):
             bytes((i * 7 + i // 255) % 256 for i in range(70000))}
    for relative, data in files.items():
        with open(os.path.join(source, relative), "wb") as f:
            f.write(data)
    return source, files


def unzip_with_wine(options):
    source, files = make_source()
    sfx = os.path.join(args.work, "setup.exe")
    made = subprocess.run([args.mksfx, "--stub", args.stub, "--quiet", "--out", sfx] + options +
                          [source], capture_output=True, text=True)
    if made.returncode != 0:
        return ["mksfx failed: " + made.stderr]
    out = os.path.join(args.work, "out")
    script = os.path.join(args.work, "driver-script.txt")
    with open(script, "w") as f:
        f.write("timeout 120\nstart \"%s\" /AUTO %s\nwait-exit\n" % (windows_path(sfx),
                                                                     windows_path(out)))
    run = subprocess.run(wine_prerequisites.wine_run(args.stub) + [args.driver,
                                                                   windows_path(script)],
                         stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=600)
    lines = [line.rstrip("\r") for line in run.stdout.splitlines()]
    if lines != ["exit 0"]:
        return ["transcript: %r, expected ['exit 0'] (%s)" % (lines, run.stderr[-2000:])]
    problems = []
    for relative, data in files.items():
        path = os.path.join(out, "src", relative)
        if not os.path.isfile(path) or open(path, "rb").read() != data:
            problems.append("%s is missing or differs" % relative)
    return problems


def case_every_option():
    icon = make_icon("product", (16, 32, 48, 256), compressed=(256,))
    options = ["--icon", icon, "--elevation", "requireAdministrator"]
    for assignment in VERSION_INFO:
        options += ["--version-info", assignment]
    return unzip_with_wine(options)


def case_large_icon():
    icon = make_icon("large", (256,), compressed=())
    return unzip_with_wine(["--icon", icon, "--elevation", "highestAvailable",
                            "--version-info", "FileVersion=1"])


def main():
    global args
    if sys.argv[1:] == ["--list"]:
        print("\n".join(CASES))
        return 0
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=CASES)
    for option in ("--stub", "--driver", "--mksfx", "--work"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    status = wine_prerequisites.check(args.stub, [args.driver, args.mksfx],
                                      programs=("convert", "icotool"))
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
