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
  title-bar-icon    a one-colour icon, version information, --elevation
                    requireAdministrator and a signature (a throw-away certificate):
                    the signature verifies; the dialog's title bar shows the icon
                    (the driver waits until the bar has the colour, then the
                    screenshot of the virtual desktop is cut to the bar and must
                    hold it); Unzip in the dialog writes the tree

Fails when the Windows build, Wine, ImageMagick, icoutils, openssl or osslsigncode
is missing.
"""
import argparse
import os
import shutil
import subprocess
import sys

import wine_prerequisites

sys.path.insert(0, os.path.join(wine_prerequisites.root, "tests", "mksfx"))
import publisher_fixtures  # noqa: E402 (beside the signing test)

CASES = ("every-option", "large-icon", "title-bar-icon")
CAPTION = "Tarvix Self-Extractor"
# The icon's colour: far from Wine's caption blues, greys and the dialog's face.
TITLE_COLOUR = (230, 30, 160)
TOLERANCE = 24  # per channel, as the driver compares
# Its own virtual desktop at the root window's corner, so that the driver's screen
# coordinates are the screenshot's, and a closed message box never stalls the stub.
DESKTOP = ("explorer", "/desktop=sfxidentity,800x600")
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


def make_sfx(options):
    """setup.exe in the work folder from the source tree; its path, the files, and
    what went wrong."""
    source, files = make_source()
    sfx = os.path.join(args.work, "setup.exe")
    made = subprocess.run([args.mksfx, "--stub", args.stub, "--quiet", "--out", sfx] + options +
                          [source], capture_output=True, text=True)
    return sfx, files, [] if made.returncode == 0 else ["mksfx failed: " + made.stderr]


def tree_problems(out, files):
    problems = []
    for relative, data in files.items():
        path = os.path.join(out, "src", relative)
        if not os.path.isfile(path) or open(path, "rb").read() != data:
            problems.append("%s is missing or differs" % relative)
    return problems


def unzip_with_wine(options):
    sfx, files, problems = make_sfx(options)
    if problems:
        return problems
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
    return tree_problems(out, files)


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


def colour_pixels(png, left, top, width, height):
    """How many pixels of the rectangle of the screenshot are of TITLE_COLOUR."""
    ppm = subprocess.run(["convert", png, "-crop", "%dx%d+%d+%d" % (width, height, left, top),
                          "+repage", "-depth", "8", "ppm:-"], capture_output=True, check=True).stdout
    magic, w, h, maximum, pixels = ppm.split(maxsplit=4)
    if magic != b"P6" or int(maximum) != 255 or len(pixels) < int(w) * int(h) * 3:
        return 0
    return sum(1 for at in range(0, int(w) * int(h) * 3, 3)
               if all(abs(pixels[at + c] - TITLE_COLOUR[c]) <= TOLERANCE for c in range(3)))


def case_title_bar_icon():
    p12 = publisher_fixtures.make_certificate(args.work)
    icon = publisher_fixtures.solid_icon(os.path.join(args.work, "title.ico"), TITLE_COLOUR)
    options = ["--icon", icon, "--elevation", "requireAdministrator", "--sign", p12,
               "--sign-password-file", os.path.join(args.work, "password.txt")]
    for assignment in VERSION_INFO:
        options += ["--version-info", assignment]
    sfx, files, problems = make_sfx(options)
    if problems:
        return problems
    verify = subprocess.run(["osslsigncode", "verify", "-CAfile",
                             os.path.join(args.work, "cert.pem"), "-in", sfx],
                            capture_output=True, text=True)
    if verify.returncode != 0 or "Signature verification: ok" not in verify.stdout:
        problems.append("osslsigncode verify: %s" % (verify.stdout + verify.stderr)[-2000:])
    out, shots = os.path.join(args.work, "out"), os.path.join(args.work, "shots")
    os.makedirs(shots)
    main = 'wait-window caption="%s - setup.exe"' % CAPTION
    script = os.path.join(args.work, "driver-script.txt")
    with open(script, "w") as f:
        f.write("\n".join(["timeout 120", 'start "%s"' % windows_path(sfx), main,
                           "wait-caption-colour %d %d %d" % TITLE_COLOUR, "snapshot title",
                           'type 106 "%s"' % windows_path(out).replace("\\", "\\\\"),
                           "press &Unzip", "wait-box", "press ok", main, "press &Close",
                           "wait-exit"]) + "\n")
    run = subprocess.run(wine_prerequisites.wine_run(args.stub) +
                         ["--snapshots", shots, *DESKTOP, "cmd", "/c",
                          windows_path(args.driver), windows_path(script)],
                         stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=600)
    lines = [line.rstrip("\r") for line in run.stdout.splitlines()]
    window = "window [%s - setup.exe]" % CAPTION
    expected = [window, "caption colour %d %d %d at " % TITLE_COLOUR, "pressed unzip",
                "box [%s] none ok: %d file(s) unzipped successfully -> ok" % (CAPTION, len(files)),
                window, "pressed close", "exit 0"]
    if len(lines) != len(expected) or any(
            not (line.startswith(want) if want.endswith(" at ") else line == want)
            for line, want in zip(lines, expected)):
        return problems + ["transcript: %r, expected %r (%s)" % (lines, expected,
                                                                  run.stderr[-2000:])]
    left, top, width, height = (int(v) for v in lines[1].split(" at ")[1].split())
    png = os.path.join(shots, "title.png")
    if not os.path.isfile(png):
        return problems + ["no screenshot %s" % png]
    found = colour_pixels(png, left, top, width, height)
    # A 16-pixel icon, half of it at least: not a stray pixel of another colour.
    if found < 128:
        problems.append("the title bar (%dx%d at %d,%d) of the screenshot holds %d pixels of "
                        "the icon's colour" % (width, height, left, top, found))
    return problems + tree_problems(out, files)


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
                                      programs=("convert", "icotool", "openssl",
                                                "osslsigncode"))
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
