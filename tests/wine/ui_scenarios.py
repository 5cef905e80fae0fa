#!/usr/bin/env python3
"""GUI scenarios of the stub under Wine: the main dialog, the meter, the password
dialog, the abort question and Run Tarvix. Each scenario makes its archive when it
runs, builds a self-extractor with mksfx, drives the real stub with the test driver,
compares the driver's transcript line by line and then looks at the files on disk.

  ui_scenarios.py --list
  ui_scenarios.py NAME --stub STUB --driver DRIVER --recorder RECORDER --mksfx MKSFX --work DIR

The scripts wait for states of the stub (a window, a text, a moved meter), never for
a time, so that they pass on a busy machine; the only pauses are the meter timer's
periods, which a scenario lets pass to see what the timer does. Timeouts are upper
bounds that fail with a message.

The driver runs inside a Wine virtual desktop. Without one (no window manager on the
private X server) a program that has just closed a message box is left waiting for
its next message, which would stall a run after "No" at the abort question.

Fails when the Win32 build or Wine is missing.
"""
import argparse
import filecmp
import os
import re
import shutil
import struct
import subprocess
import sys
import time
import zipfile
import zlib

import wine_prerequisites

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(os.path.dirname(here))
MESSAGES = os.path.join(root, "resources", "messages.txt")
CAPTION = "Tarvix Self-Extractor"
DESKTOP = "explorer", "/desktop=sfxui,1024x768"
# Upper bounds in seconds, never reached by a working stub, even on a busy machine:
# each wait of the driver, and one Wine session (below the rows' own limits, so
# that a session that hangs fails with its transcript).
WAIT_LIMIT = 90
SESSION_LIMIT = 570
# What Wine's desktop prints when it could not start the session's command at
# all (seen once in a few thousand sessions): nothing of the session ran, so it
# is started once more; a second such failure fails the row.
LAUNCH_FAILED = "ShellExecuteEx failed"
LAUNCH_ATTEMPTS = 2
SCRIPT_SEPARATOR = "-- next script --"
METER_TICK_MS = 500  # the period of the stub's meter timer

scenarios = {}


def scenario(function):
    scenarios[function.__name__] = function
    return function


def catalogue_text(index):
    """Entry index of resources/messages.txt, with its escapes resolved."""
    for line in open(MESSAGES, encoding="ascii"):
        if line.startswith("#"):
            continue
        number, _, text = line.rstrip("\n").partition(" ")
        if number == str(index):
            return re.sub(r"\\(.)", lambda m: "\n" if m.group(1) == "n" else m.group(1), text)
    raise KeyError(index)


def shown(text):
    """A text as the driver prints it: backslashes doubled, line feeds as \\n."""
    return text.replace("\\", "\\\\").replace("\n", "\\n")


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


class Case:
    """One scenario's folder, tools and driver session."""

    def __init__(self, args):
        self.args = args
        self.work = args.work
        if os.path.isdir(self.work):
            shutil.rmtree(self.work)
        os.makedirs(self.work)

    def path(self, *parts):
        return os.path.join(self.work, *parts)

    def folder(self, name):
        path = self.path(name)
        os.makedirs(path, exist_ok=True)
        return path

    def tree(self, name, files):
        """Writes {relative path: bytes} under a new folder; None makes an empty folder."""
        base = self.folder(name)
        for relative, data in files.items():
            path = os.path.join(base, relative)
            if data is None:
                os.makedirs(path, exist_ok=True)
                continue
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        return base

    def zip(self, name, source, names, *options):
        """Info-ZIP's zip of the given names (in this order) from source."""
        archive = self.path(name + ".zip")
        subprocess.run(["zip", "-q", "-X", *options, archive, *names], cwd=source, check=True)
        return archive

    def sfx(self, name, archive, *options):
        target = self.path(name + ".exe")
        zip_option = ["--zip", archive] if archive else []
        run = subprocess.run([self.args.mksfx, "--stub", self.args.stub, *zip_option,
                              "--out", target, *options], capture_output=True, text=True)
        check(run.returncode == 0, "mksfx failed: " + run.stdout + run.stderr)
        return target

    def drive(self, script, before=(), after=(), env=None):
        """Runs the driver script (and the cmd lines around it) in a virtual desktop;
        returns the transcript lines."""
        return self.drive_all([script], before, after, env)[0]

    def drive_all(self, scripts, before=(), after=(), env=None, locale=None):
        """Runs driver scripts one after the other in one virtual desktop session
        (starting Wine costs more than most scripts); returns their transcripts.
        locale (such as ja_JP.UTF-8) is the Unix locale Wine starts in, which gives
        the programs their user and display language."""
        lines = ["@set %s=%s" % item for item in (env or {}).items()]
        lines += list(before)
        script = []  # all of them, for the messages
        for number, each in enumerate(scripts):
            script_path = self.path("driver-script-%d.txt" % number)
            with open(script_path, "w") as f:
                f.write("\n".join(["timeout %d" % WAIT_LIMIT] + each) + "\n")
            if number:
                lines.append("@echo " + SCRIPT_SEPARATOR)
                script.append(SCRIPT_SEPARATOR)
            lines.append("@%s %s" % (windows_path(self.args.driver), windows_path(script_path)))
            script += each
        lines += list(after)
        batch = self.path("run.cmd")
        with open(batch, "w", newline="\r\n") as f:
            f.write("\n".join(lines) + "\n")
        try:
            unix_env = dict(os.environ)
            if locale:
                unix_env.update(LANG=locale, LC_ALL=locale)
            for _ in range(LAUNCH_ATTEMPTS):
                run = subprocess.run(wine_prerequisites.wine_run(self.args.stub) + [*DESKTOP, "cmd", "/c", windows_path(batch)],
                                     stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                     timeout=SESSION_LIMIT, env=unix_env)
                if LAUNCH_FAILED not in run.stdout:
                    break
        except subprocess.TimeoutExpired as expired:
            print("driver script:\n  " + "\n  ".join(script))
            output = expired.stdout or b""
            if isinstance(output, bytes):
                output = output.decode(errors="replace")
            print("output so far:\n" + output)
            raise Failure("the Wine session did not end within %d s" % SESSION_LIMIT)
        self.script, self.stderr = script, run.stderr
        transcripts = [[]]
        for line in run.stdout.splitlines():
            line = line.rstrip("\r")
            if line == SCRIPT_SEPARATOR:
                transcripts.append([])
            else:
                transcripts[-1].append(line)
        check(len(transcripts) == len(scripts),
              "the session ended after %d of %d scripts: %s" % (len(transcripts), len(scripts),
                                                               transcripts[-1]))
        return transcripts

    def expect(self, actual, expected):
        """Lines must be equal; an expected line that ends in "*" matches any line
        that starts with the rest."""
        def same(line, pattern):
            return line.startswith(pattern[:-1]) if pattern.endswith("*") else line == pattern
        if len(actual) == len(expected) and all(map(same, actual, expected)):
            return
        print("expected:\n  " + "\n  ".join(expected))
        print("actual:\n  " + "\n  ".join(actual))
        print("driver script:\n  " + "\n  ".join(self.script))
        if self.stderr.strip():
            print("Wine said:\n" + self.stderr[-3000:])
        raise Failure("the transcript differs")


def same_tree(a, b):
    """True when both folders hold the same names and file contents."""
    compare = filecmp.dircmp(a, b)
    if compare.left_only or compare.right_only or compare.funny_files:
        return False
    _, mismatch, errors = filecmp.cmpfiles(a, b, compare.common_files, shallow=False)
    return not mismatch and not errors and all(
        same_tree(os.path.join(a, d), os.path.join(b, d)) for d in compare.common_dirs)


def unzip_reference(case, archive):
    reference = case.path("reference")
    subprocess.run(["unzip", "-qq", "-o", archive, "-d", reference], check=True)
    return reference


SAMPLE = {
    "docs/": None,
    "docs/readme.txt": b"The quick brown fox jumps over the lazy dog.\r\n" * 40,
    "data/numbers.txt": "".join("%d\n" % i for i in range(5000)).encode(),
    "data/empty.txt": b"",
    "stored.bin": bytes(range(256)) * 9,
}
SAMPLE_FILES = 4


def sample_archive(case):
    source = case.tree("src", SAMPLE)
    return case.zip("sample", source, ["docs/", "docs/readme.txt", "data/numbers.txt",
                                       "data/empty.txt", "stored.bin"], "-n", ".bin")


def main_window(sfx):
    return "window [%s - %s]" % (CAPTION, os.path.basename(sfx))


def wait_main(sfx):
    return 'wait-window caption="%s - %s"' % (CAPTION, os.path.basename(sfx))


def result_box(count):
    return "box [%s] none ok: %d file(s) unzipped successfully -> ok" % (CAPTION, count)


# ---- scenarios ----

@scenario
def unattended(case):
    """No box; the dialog presses Unzip, closes itself; the tree is unzip's."""
    archive = sample_archive(case)
    out = case.path("out")
    sfx = case.sfx("unattended", archive, "--auto", "--folder", windows_path(out))
    case.expect(case.drive(['start "%s"' % windows_path(sfx), "wait-exit"]), ["exit 0"])
    check(same_tree(out, unzip_reference(case, archive)), "the tree differs from unzip's")


def introduction(name):
    return "To unzip all files in %s to the specified folder press the Unzip button." % name


@scenario
def interactive(case):
    """Title, introduction, folder from TMP, Unzip, result box and status line, a
    second Unzip with the check box set, Close. The file name part has 24 characters."""
    archive = sample_archive(case)
    sfx = case.sfx("abcdefghijklmnopqrst", archive)
    tmp, out = case.folder("tmp"), case.path("out")
    script = ['start "%s"' % windows_path(sfx), wait_main(sfx), "read-control 101",
              "read-control 106", "read-check 102", "type 106 " + windows_path(out),
              "press &Unzip", "wait-box", "press ok", wait_main(sfx), "list",
              "wait-enabled 1", "click-button 102", "read-check 102",
              "press &Unzip", "wait-box", "press ok", wait_main(sfx), "press &Close", "wait-exit"]
    status = "%d file(s) unzipped successfully" % SAMPLE_FILES
    actual = case.drive(script, env={"TMP": windows_path(tmp)})
    # A run that outlasts the meter timer's first tick (on a busy machine) shows the
    # meter; the status line then stays hidden and takes the result all the same.
    status_line = "  control 109 Static: " + status
    if "  control 109 Static hidden: " + status in actual:
        status_line = "  control 109 Static hidden: " + status
    case.expect(actual, [
        main_window(sfx),
        "control 101: " + introduction("abcdefghijklmnopqrst.exe"),
        "control 106: " + shown(windows_path(tmp)),
        "check 102: 0",
        "pressed unzip", result_box(SAMPLE_FILES),
        main_window(sfx),
        "  control 101 Static: " + introduction("abcdefghijklmnopqrst.exe"),
        "  control 105 Static: Unzip to &folder: ",
        "  control 106 Edit: " + shown(windows_path(out)),
        "  control 115 Button: &Browse...",
        "  control 102 Button: &Overwrite files without prompting",
        "  control 111 Button hidden: ",
        "  control 1 Button: &Unzip",
        "  control 113 Button: Run &Tarvix",
        "  control 2 Button: &Close",
        "  control 112 Button: &About",
        "  control 104 Button: &Help",
        "  control 103 Static: ",
        status_line,
        "  control 201 Meter hidden: ",
        "enabled 1: 1",
        "pressed overwrite files without prompting", "check 102: 1",
        "pressed unzip", result_box(SAMPLE_FILES),
        main_window(sfx), "pressed close", "exit 0"])
    check(same_tree(out, unzip_reference(case, archive)), "the tree differs from unzip's")


@scenario
def long_name(case):
    """25 characters: the introduction names no file, the title still does."""
    sfx = case.sfx("abcdefghijklmnopqrstu", sample_archive(case))
    script = ['start "%s"' % windows_path(sfx), wait_main(sfx), "read-control 101",
              "press &Close", "wait-exit"]
    case.expect(case.drive(script), [
        main_window(sfx), "control 101: " + introduction("this self-extractor file"),
        "pressed close", "exit 1"])


@scenario
def overwrite(case):
    """Yes replaces, No keeps, Cancel ends the run and the dialog."""
    new = {"a.txt": b"new a\n", "b.txt": b"new b\n", "c.txt": b"new c\n"}
    old = {"a.txt": b"old a\n", "b.txt": b"old b\n", "c.txt": b"old c\n"}
    archive = case.zip("abc", case.tree("src", new), ["a.txt", "b.txt", "c.txt"])
    out = case.tree("out", old)
    sfx = case.sfx("overwrite", archive, "--folder", windows_path(out))
    question = "box [%s] none yes-no-cancel: File %s already exists.  Overwrite file? -> %s"
    script = ['start "%s"' % windows_path(sfx), wait_main(sfx), "press &Unzip",
              "wait-box", "press yes", "wait-box", "press no", "wait-box", "press cancel",
              "wait-exit"]
    case.expect(case.drive(script), [
        main_window(sfx), "pressed unzip",
        question % (CAPTION, shown(windows_path(os.path.join(out, "a.txt"))), "yes"),
        question % (CAPTION, shown(windows_path(os.path.join(out, "b.txt"))), "no"),
        question % (CAPTION, shown(windows_path(os.path.join(out, "c.txt"))), "cancel"),
        "exit 1"])
    for name, data in (("a.txt", new["a.txt"]), ("b.txt", old["b.txt"]), ("c.txt", old["c.txt"])):
        check(open(os.path.join(out, name), "rb").read() == data, name + " has the wrong content")


# Traditional encryption with a fixed header, so that a wrong password is refused
# by the check byte every time (Info-ZIP's random header lets 1 in 256 pass).
def crypt_keys(password):
    keys = [0x12345678, 0x23456789, 0x34567890]

    def update(byte):
        keys[0] = zlib.crc32(bytes([byte]), keys[0] ^ 0xFFFFFFFF) ^ 0xFFFFFFFF
        keys[1] = (keys[1] + (keys[0] & 0xFF)) & 0xFFFFFFFF
        keys[1] = (keys[1] * 134775813 + 1) & 0xFFFFFFFF
        keys[2] = zlib.crc32(bytes([keys[1] >> 24]), keys[2] ^ 0xFFFFFFFF) ^ 0xFFFFFFFF

    for byte in password:
        update(byte)
    return keys, update


def encrypt(password, plain, crc):
    keys, update = crypt_keys(password)
    out = bytearray()
    for byte in bytes(range(11)) + bytes([crc >> 24]) + plain:
        t = (keys[2] | 2) & 0xFFFF
        out.append(byte ^ (((t * (t ^ 1)) >> 8) & 0xFF))
        update(byte)
    return bytes(out)


def encrypted_zip(path, password, files):
    """A ZIP of stored, encrypted entries (general-purpose bit 0)."""
    body, central = b"", b""
    for name, data in files.items():
        crc = zlib.crc32(data)
        stored = encrypt(password, data, crc)
        header = struct.pack("<HHHHHIIIHH", 20, 1, 0, 0, 0x21, crc, len(stored), len(data),
                             len(name), 0)
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 1, 0, 0, 0x21, crc,
                               len(stored), len(data), len(name), 0, 0, 0, 0, 0,
                               len(body)) + name.encode()
        body += struct.pack("<I", 0x04034B50) + header + name.encode() + stored
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(files), len(files), len(central),
                      len(body), 0)
    with open(path, "wb") as f:
        f.write(body + central + end)
    return path


SECRET = {"one.txt": b"first secret\n", "two.txt": b"second secret\n" * 100}
PASSWORD_WINDOW = "window [%s - Password]" % CAPTION


@scenario
def password(case):
    """The typed password opens the archive."""
    archive = encrypted_zip(case.path("secret.zip"), b"letmein", SECRET)
    out = case.path("out")
    sfx = case.sfx("password", archive, "--password", "--folder", windows_path(out))
    script = ['start "%s"' % windows_path(sfx), wait_main(sfx), "press &Unzip",
              'wait-window caption="%s - Password"' % CAPTION, "type 402 letmein", "press ok",
              "wait-box", "press ok", wait_main(sfx), "press &Close", "wait-exit"]
    case.expect(case.drive(script), [
        main_window(sfx), "pressed unzip", PASSWORD_WINDOW, "pressed ok",
        result_box(len(SECRET)), main_window(sfx), "pressed close", "exit 0"])
    case.expect(sorted(os.listdir(out)), sorted(SECRET))
    for name, data in SECRET.items():
        check(open(os.path.join(out, name), "rb").read() == data, name + " differs")


def at_dpi(dpi):
    """cmd lines that set Wine's screen resolution for the programs started after
    them, and take it away again at the end of the session."""
    value = r'"HKCU\Control Panel\Desktop" /v LogPixels'
    return (["@reg add %s /t REG_DWORD /d %d /f >nul" % (value, dpi)],
            ["@reg delete %s /f >nul" % value])


TEMPLATE_FONT = '"MS Sans Serif" 8'
LAYOUT = re.compile(r"layout: dialog (\d+)x(\d+), (\d+) controls inside, no text clipped$")


@scenario
def layout_at_dpi(case):
    """At 96 and 144 DPI, the main dialog at rest, the main dialog with its meter
    half-way through a run, and the password dialog: every control inside its
    dialog, no text clipped (measured in the template's font). The stub declares
    itself DPI-aware, so at 144 DPI Windows gives it the screen's resolution and
    every dialog grows by half instead of being stretched as a bitmap. A font
    larger than the template's shows that the check finds clipped text."""
    plain = case.zip("plain", case.tree("src", {"readme.txt": b"Release notes\r\n"}),
                     ["readme.txt"])
    setup = case.sfx("setup", plain)
    locked = case.sfx("locked", encrypted_zip(case.path("locked.zip"), b"secret", SECRET))
    halves = case.tree("halves", {"part1.bin": os.urandom(3000000),
                                  "part2.bin": os.urandom(3000000)})
    out = case.folder("out")
    shutil.copy(os.path.join(halves, "part2.bin"), out)
    large = case.sfx("large", case.zip("large", halves, ["part1.bin", "part2.bin"], "-0"),
                     "--folder", windows_path(out))
    check_layout = "check-layout " + TEMPLATE_FONT
    question = ("box [%s] none yes-no-cancel: File %s already exists.  Overwrite file?"
                % (CAPTION, shown(windows_path(os.path.join(out, "part2.bin")))))
    runs = [  # driver script, expected transcript; one program per run
        (['start "%s"' % windows_path(setup), wait_main(setup), check_layout, "press &Close",
          "wait-exit"],
         [main_window(setup), "layout: *", "pressed close", "exit 1"]),
        (['start "%s"' % windows_path(large), wait_main(large), "press &Unzip", "wait-box",
          wait_main(large), check_layout, "wait-box", "press cancel", "wait-exit"],
         [main_window(large), "pressed unzip", question, main_window(large), "layout: *",
          question + " -> cancel", "exit 1"]),
        (['start "%s"' % windows_path(locked), wait_main(locked), "press &Unzip",
          'wait-window caption="%s - Password"' % CAPTION, check_layout, "press cancel",
          wait_main(locked), "press &Close", "wait-exit"],
         [main_window(locked), "pressed unzip", PASSWORD_WINDOW, "layout: *", "pressed cancel",
          main_window(locked), "pressed close", "exit 1"]),
    ]
    clipped = ['start "%s"' % windows_path(setup), wait_main(setup),
               'check-layout "MS Sans Serif" 12']
    sizes = {}
    for dpi in (96, 144):  # one session per resolution
        before, after = at_dpi(dpi)
        if os.path.exists(os.path.join(out, "part1.bin")):
            os.remove(os.path.join(out, "part1.bin"))
        scripts = [script for script, _ in runs] + ([clipped] if dpi == 144 else [])
        transcripts = case.drive_all(scripts, before, after)
        sizes[dpi] = []
        for transcript, (_, expected) in zip(transcripts, runs):
            case.expect(transcript, expected)
            sizes[dpi] += [tuple(map(int, LAYOUT.match(line).groups()[:2]))
                           for line in transcript if line.startswith("layout: ")]
    for (width, height), (wide, high) in zip(sizes[96], sizes[144]):
        # Dialog units follow the font's rounded metrics, so not exactly 1.5.
        check(1.3 < wide / width < 1.7 and 1.3 < high / height < 1.7,
              "a dialog of %dx%d at 96 DPI is %dx%d at 144 DPI, not about half as large again"
              % (width, height, wide, high))
    transcript = transcripts[-1]
    check(any(line.startswith("error: layout: control ") and " clips its text" in line
              for line in transcript), "a larger font was not found clipped: %s" % transcript)


@scenario
def password_refused(case):
    """An empty OK keeps the dialog; Cancel returns with Unzip enabled; a wrong
    password ends the run and the dialog. The empty OK is sent: the dialog is
    looked for once it has been handled."""
    archive = encrypted_zip(case.path("secret.zip"), b"letmein", SECRET)
    out = case.path("out")
    sfx = case.sfx("refused", archive, "--password", "--folder", windows_path(out))
    password_window = 'wait-window caption="%s - Password"' % CAPTION
    script = ['start "%s"' % windows_path(sfx), wait_main(sfx), "press &Unzip",
              password_window, "press-sync ok", password_window, "press cancel",
              wait_main(sfx), "wait-enabled 1", "press &Unzip", password_window,
              "type 402 wrong", "press ok", "wait-box", "press ok", "wait-exit"]
    case.expect(case.drive(script), [
        main_window(sfx), "pressed unzip", PASSWORD_WINDOW, "pressed ok", PASSWORD_WINDOW,
        "pressed cancel", main_window(sfx), "enabled 1: 1", "pressed unzip", PASSWORD_WINDOW,
        "pressed ok", "box [%s] error ok: Incorrect password specified -> ok" % CAPTION,
        "exit 2"])


@scenario
def no_folder(case):
    sfx = case.sfx("nofolder", sample_archive(case))
    script = ['start "%s"' % windows_path(sfx), wait_main(sfx), 'type 106 ""', "press &Unzip",
              "wait-box", "press ok", wait_main(sfx), "wait-enabled 1", "read-control 109",
              "press &Close", "wait-exit"]
    case.expect(case.drive(script), [
        main_window(sfx), "pressed unzip",
        "box [%s] error ok: No folder specified. -> ok" % CAPTION,
        main_window(sfx), "enabled 1: 1", "control 109: ", "pressed close", "exit 1"])


@scenario
def browse(case):
    """The shell's folder browser with its title; Cancel keeps the field, OK on the
    browser's first item (the desktop) puts that folder in it."""
    sfx = case.sfx("browse", sample_archive(case))
    out = case.path("out")
    browser = ['press "&Browse..."', 'wait-window caption="Browse for Folder"', "list"]
    script = (['start "%s"' % windows_path(sfx), wait_main(sfx), "type 106 " + windows_path(out)]
              + browser + ["press cancel", wait_main(sfx), "read-control 106"] + browser +
              ["press ok", wait_main(sfx), "read-control 106", "press &Close", "wait-exit"])
    listing = ["window [Browse for Folder]", "  control 1 Button: OK", "  control 2 Button: Cancel",
               "  control *", "  control *", "  control *"]
    actual = case.drive(script)
    titles = [line for line in actual if line.endswith(" Static: Unzip to Folder:")]
    check(len(titles) == 2, "the browser's title is not the catalogue's")
    case.expect(actual, [main_window(sfx), "pressed browse..."] + listing + [
        "pressed cancel", main_window(sfx), "control 106: " + shown(windows_path(out)),
        "pressed browse..."] + listing + ["pressed ok", main_window(sfx), "control 106: *",
                                          "pressed close", "exit 1"])
    check(actual[-3].endswith("\\\\Desktop"), "the browser's folder: " + actual[-3])


@scenario
def help_about(case):
    sfx = case.sfx("helpme", sample_archive(case))
    help_text = ('To unzip all files in helpme.exe press the "Unzip" button. Files will be '
                 'unzipped to the folder specified in the "Unzip To Folder" field. This folder '
                 'will be created if it does not exist.\n\nYou can also unzip this file with a '
                 'standard zip utility like Tarvix or PKUNZIP.')
    about = catalogue_text(43)
    check(about.startswith("This self-extracting Zip file was created by\n"), "about text")
    script = ['start "%s"' % windows_path(sfx), wait_main(sfx), "press &Help", "wait-box",
              "press ok", wait_main(sfx), "press &About", "wait-box", "press ok",
              wait_main(sfx), "press &Close", "wait-exit"]
    case.expect(case.drive(script), [
        main_window(sfx), "pressed help", "box [%s] none ok: %s -> ok" % (CAPTION, shown(help_text)),
        main_window(sfx), "pressed about", "box [%s] none ok: %s -> ok" % (CAPTION, shown(about)),
        main_window(sfx), "pressed close", "exit 1"])


@scenario
def setup_title(case):
    """With a caption the title is the caption alone; without one, "Setup"."""
    archive = sample_archive(case)
    for name, options, title in (("captioned", ["--caption", "Install Things"], "Install Things"),
                                 ("plain", [], "Setup")):
        sfx = case.sfx(name, archive, "--setup-title", *options)
        script = ['start "%s"' % windows_path(sfx), 'wait-window caption="%s"' % title,
                  "press &Close", "wait-exit"]
        case.expect(case.drive(script), ["window [%s]" % title, "pressed close", "exit 1"])


REGISTRY_KEY = r"HKCR\tarvix"
FORGET_ARCHIVER = "@reg delete %s /f >nul 2>&1" % REGISTRY_KEY


@scenario
def archiver_missing(case):
    sfx = case.sfx("missing", sample_archive(case))
    script = ['start "%s"' % windows_path(sfx), wait_main(sfx), 'press "Run &Tarvix"',
              "wait-box", "press ok", wait_main(sfx), "press &Close", "wait-exit"]
    case.expect(case.drive(script, before=[FORGET_ARCHIVER]), [
        main_window(sfx), "pressed run tarvix",
        "box [%s] none ok: %s -> ok" % (CAPTION, shown(catalogue_text(27))),
        main_window(sfx), "pressed close", "exit 1"])
    check(catalogue_text(27).startswith("Tarvix not found on your system."), "entry 27")


def install_recorder(case, folder="archiver", quoted=False):
    """The recorder as the archiver, and the batch line that registers it."""
    recorder = os.path.join(case.folder(folder), "recorder.exe")
    shutil.copyfile(case.args.recorder, recorder)
    program = '\\"%s\\"' % windows_path(recorder) if quoted else windows_path(recorder)
    register = '@reg add %s\\shell\\open\\command /ve /d "%s \\"%%%%1\\"" /f >nul' % (
        REGISTRY_KEY, program)
    return recorder, register


@scenario
def archiver_quoted_path(case):
    """A quoted program path with a blank is cut inside the quotes: the start fails,
    and without a message the dialog stays. The press is sent: the dialog is looked
    at once it has been handled."""
    sfx = case.sfx("quoted", sample_archive(case))
    recorder, register = install_recorder(case, "arch dir", quoted=True)
    script = ['start "%s"' % windows_path(sfx), wait_main(sfx), 'press-sync "Run &Tarvix"',
              wait_main(sfx), "wait-enabled 1", "press &Close", "wait-exit"]
    case.expect(case.drive(script, before=[FORGET_ARCHIVER, register], after=[FORGET_ARCHIVER]), [
        main_window(sfx), "pressed run tarvix", main_window(sfx), "enabled 1: 1",
        "pressed close", "exit 1"])
    check(not os.path.exists(os.path.join(os.path.dirname(recorder), "recorded.txt")),
          "the archiver was started")


@scenario
def archiver_shift(case):
    """Shift held: the not-found message although the archiver is registered. A
    capital A typed into the emptied folder field shows that the stub has taken
    the Shift key (its key state holds it) before Run Tarvix is pressed."""
    sfx = case.sfx("shifted", sample_archive(case))
    recorder, register = install_recorder(case)
    script = ['start "%s"' % windows_path(sfx), wait_main(sfx), 'type 106 ""', "hold-key SHIFT",
              "hold-key A", "release-key A", "wait-text 106 A", 'press "Run &Tarvix"', "wait-box",
              "press ok", "release-key SHIFT", wait_main(sfx), "press &Close", "wait-exit"]
    case.expect(case.drive(script, before=[FORGET_ARCHIVER, register], after=[FORGET_ARCHIVER]), [
        main_window(sfx), "holding SHIFT", "holding A", "released A", "text 106: A",
        "pressed run tarvix",
        "box [%s] none ok: %s -> ok" % (CAPTION, shown(catalogue_text(27))),
        "released SHIFT", main_window(sfx), "pressed close", "exit 1"])
    check(not os.path.exists(os.path.join(os.path.dirname(recorder), "recorded.txt")),
          "the archiver was started")


RECORDER_LIMIT = 120  # seconds; an upper bound, never reached


def run_archiver(case, sfx, boxes=(), answers=()):
    """Registers the recorder as the archiver's open command, presses Run Tarvix and
    returns the command line the recorder received."""
    recorder, register = install_recorder(case)
    script = ['start "%s"' % windows_path(sfx)]
    for answer in answers:
        script += ["wait-box", "press " + answer]
    script += [wait_main(sfx), 'press "Run &Tarvix"', "wait-exit"]
    case.expect(case.drive(script, before=[FORGET_ARCHIVER, register], after=[FORGET_ARCHIVER]),
                list(boxes) + [main_window(sfx), "pressed run tarvix", "exit 0"])
    # The recorder runs on after the stub has ended; it renames its file into place
    # once the line is written.
    recorded = os.path.join(os.path.dirname(recorder), "recorded.txt")
    deadline = time.monotonic() + RECORDER_LIMIT
    while not os.path.exists(recorded):
        check(time.monotonic() < deadline,
              "the archiver was not started: no recorded.txt after %d s" % RECORDER_LIMIT)
        time.sleep(0.05)
    return open(recorded, "rb").read().decode("latin-1"), windows_path(recorder)


@scenario
def archiver_started(case):
    """The registered command up to its first blank, then the quoted path."""
    sfx = case.sfx("Started", sample_archive(case))
    line, recorder = run_archiver(case, sfx)
    check(line == '%s "%s"' % (recorder, windows_path(sfx)), "command line: " + line)


@scenario
def archiver_spanned(case):
    """A spanned set with .ZIP volumes hands over the .zip name; the rest of the path
    keeps its letters. The set is not on a labelled disk, so both start-up disk
    prompts are answered with Ignore."""
    sfx = case.sfx("Spanned", None, "--spanned")
    prompt = ("box [%s] question abort-retry-ignore: %s -> ignore"
              % (CAPTION, shown(catalogue_text(4).replace("%d", "1"))))
    line, recorder = run_archiver(case, sfx, [prompt, prompt], ["ignore", "ignore"])
    check(line == '%s "%s"' % (recorder, windows_path(sfx)[:-3] + "zip"), "command line: " + line)


def large_archive(case):
    """End record far beyond 0x80000: the meter shows at once."""
    # Long enough for two questions and the pauses between them: deflated text, so
    # that the run goes at the decoder's pace (stored data is copied at memory
    # speed and would be done before the second question).
    words = [os.urandom(3).hex() for _ in range(512)]
    block = " ".join(words[b % 512] for b in os.urandom(1 << 18)).encode()[:1 << 20]
    source = case.tree("src", {"big.bin": block * 128, "z.txt": b"last\n"})
    archive = case.zip("large", source, ["big.bin", "z.txt"], "-1")
    check(os.path.getsize(archive) > 0x80000, "the archive is too small")
    return source, archive


ABORT_QUESTION = "box [%s] question yes-no: Abort unzip operation?" % CAPTION
MTR_GETPOS = "0x403"


@scenario
def abort_declined(case):
    """A left click asks; No goes on. The meter is shown at once and its position rises
    between two questions; the tree is complete. The second click waits until the
    meter has moved after No; most of the run is still to come then."""
    source, archive = large_archive(case)
    out = case.path("out")
    sfx = case.sfx("large", archive, "--folder", windows_path(out))
    look = [wait_main(sfx), "list", "send 201 " + MTR_GETPOS, "wait-box", "press no"]
    script = (['start "%s"' % windows_path(sfx), wait_main(sfx), "press &Unzip", "click",
               "wait-box"] + look + [wait_main(sfx), "wait-moved 201", "click", "wait-box"] +
              look + ["wait-box", "press ok", wait_main(sfx), "press &Close", "wait-exit"])
    actual = case.drive(script)
    positions = [int(line.rsplit(" ", 1)[1]) for line in actual if line.startswith("sent 201")]
    # The box line is printed when the driver turns to the dialog to look at the meter.
    question = [ABORT_QUESTION, main_window(sfx)] + ["  control *"] * 12 + [
        "  control 109 Static hidden: ", "  control 201 Meter: ", "sent 201 %s: *" % MTR_GETPOS,
        ABORT_QUESTION + " -> no"]
    case.expect(actual, [main_window(sfx), "pressed unzip"] + question +
                [main_window(sfx), "moved 201"] + question +
                [result_box(2), main_window(sfx), "pressed close", "exit 0"])
    check(len(positions) == 2 and positions[1] > positions[0],
          "the meter did not move: %s" % positions)
    check(same_tree(out, source), "the tree is not complete")


@scenario
def meter_timer(case):
    """A small archive that unzips to much: the meter waits for the timer. Ticks
    while the overwrite question is open are ignored; the first one after it
    reveals the meter, and the status line stays hidden from then on.

    The question, for the only file, comes before anything is written, and it stays
    open for two periods of the timer. The program is stopped as Yes is pressed and
    held still for a period, so that a tick is due when it handles the press: the
    first look at the queue after the question finds the tick, with nearly all of
    the file still to come, however fast the machine unzips and however late the
    driver gets to run. The run then goes to its end; the hidden status line shows
    that the meter was revealed, even if it came and went between two looks."""
    archive = case.path("zeros.zip")
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        # 384 MiB deflated: with the stub and its languages in front, the end
        # record still lies well below the mark past which the meter shows at once.
        with z.open("zeros.bin", "w") as f:
            for _ in range(384):
                f.write(bytes(1 << 20))
    out = case.tree("out", {"zeros.bin": b"old\n"})
    sfx = case.sfx("zeros", archive, "--folder", windows_path(out))
    check(os.path.getsize(sfx) < 0x80000 - 0x4000, "the self-extractor is too large")
    controls = [main_window(sfx)] + ["  control *"] * 12
    script = ['start "%s"' % windows_path(sfx), wait_main(sfx), "press &Unzip", "wait-box",
              "hold %d" % (2 * METER_TICK_MS + 100), wait_main(sfx), "list", "wait-box",
              "press-suspended yes", "hold %d" % (METER_TICK_MS + 100), "resume", "wait-box",
              wait_main(sfx), "list", "wait-box", "press ok", wait_main(sfx), "press &Close",
              "wait-exit"]
    question = "box [%s] none yes-no-cancel: File %s already exists.  Overwrite file?" % (
        CAPTION, shown(windows_path(os.path.join(out, "zeros.bin"))))
    done = result_box(1)[:-len(" -> ok")]
    case.expect(case.drive(script), [
        main_window(sfx), "pressed unzip", question] + controls +
        ["  control 109 Static: ", "  control 201 Meter hidden: ",
         question + " -> yes", "suspended", "resumed", done] + controls +
        ["  control 109 Static hidden: 1 file(s) unzipped successfully",
         "  control 201 Meter hidden: ", result_box(1), main_window(sfx), "pressed close",
         "exit 0"])
    check(os.path.getsize(os.path.join(out, "zeros.bin")) == 384 << 20, "the file is not complete")


@scenario
def abort_confirmed(case):
    """Yes ends the run without a further box; the partial file stays."""
    source, archive = large_archive(case)
    out = case.path("out")
    sfx = case.sfx("large", archive, "--folder", windows_path(out))
    script = ['start "%s"' % windows_path(sfx), wait_main(sfx), "press &Unzip", "click",
              "wait-box", "press yes", "wait-exit"]
    case.expect(case.drive(script), [main_window(sfx), "pressed unzip",
                                     ABORT_QUESTION + " -> yes", "exit 1"])
    size = os.path.getsize(os.path.join(out, "big.bin"))
    check(0 < size < os.path.getsize(os.path.join(source, "big.bin")),
          "the partial file has %d bytes" % size)
    check(not os.path.exists(os.path.join(out, "z.txt")), "the run went on")


@scenario
def damaged_entry(case):
    """A stored entry with one byte changed: the CRC message exactly, then the end."""
    data = b"0123456789abcdef" * 300
    source = case.tree("src", {"good.txt": b"fine\n", "data.txt": data})
    archive = case.zip("damaged", source, ["good.txt", "data.txt"], "-0")
    raw = bytearray(open(archive, "rb").read())
    at = raw.index(data)
    raw[at + 1000] ^= 0x01
    open(archive, "wb").write(raw)
    damaged = bytes(raw[at:at + len(data)])
    out = case.path("out")
    sfx = case.sfx("damaged", archive, "--folder", windows_path(out))
    message = ("ZIP damaged: file %s: Bad CRC %08x (should be %08x).  Possible cause: file "
               "transfer error." % (windows_path(os.path.join(out, "data.txt")),
                                    zlib.crc32(damaged), zlib.crc32(data)))
    script = ['start "%s"' % windows_path(sfx), wait_main(sfx), "press &Unzip", "wait-box",
              "press ok", "wait-exit"]
    case.expect(case.drive(script), [main_window(sfx), "pressed unzip",
                                     "box [%s] error ok: %s -> ok" % (CAPTION, shown(message)),
                                     "exit 2"])
    check(open(os.path.join(out, "data.txt"), "rb").read() == damaged,
          "the damaged file is not on disk as written")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", action="store_true")
    parser.add_argument("name", nargs="?")
    for option in ("--stub", "--driver", "--recorder", "--mksfx", "--work"):
        parser.add_argument(option)
    args = parser.parse_args()
    if args.list:
        print("\n".join(scenarios))
        return 0
    status = wine_prerequisites.check(args.stub, (args.driver, args.recorder))
    if status:
        return status
    try:
        scenarios[args.name](Case(args))
    except Failure as failure:
        print("failed: %s" % failure)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
