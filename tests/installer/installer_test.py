#!/usr/bin/env python3
"""Exit codes and installer mode through sfxrun, as tables of cases.

  installer_test.py GROUP --stub STUB --mksfx MKSFX --sfxrun SFXRUN --work DIR

GROUP is a unittest class name: ExitCodes (every way out and its code), Installer
(the command: order, arguments, wait, exit code, temporary folder), Silent (no box
at all, each ending with its code) or Builder (mksfx's options and refusals).
"""
import argparse
import os
import shutil
import subprocess
import sys
import unittest
import zipfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "startup"))
from sfxcraft import SfxFile  # noqa: E402

DONE, CANCELLED, FAILED, DAMAGED, NOT_STARTED, TOO_MANY_BOXES = 0, 1, 2, 4, 5, 3
SFXF_WAIT_NONE = 0x2000000

# The program the installer tests run: it records where it runs, its arguments and
# what it finds there, leaves a child behind that ends later (after one second, or
# when the test opens a gate), and exits with the code its first argument names.
PROGRAM = r"""#!/bin/sh
here=$(pwd)
record="$RECORD"
{ echo "cwd=$here"; for a in "$@"; do echo "arg=[$a]"; done; ls; } > "$record"
[ -n "$LINK_TO" ] && ln -s "$LINK_TO" "$here/outside"
if [ -n "$GATE" ]; then
  ( while [ ! -e "$GATE" ]; do sleep 0.05; done; echo done > "$record.child" ) \
    </dev/null >/dev/null 2>&1 &
else
  ( sleep 1; echo done > "$record.child" ) </dev/null >/dev/null 2>&1 &
fi
exit "${1:-0}"
"""

args = None


def windows(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Base(unittest.TestCase):
    def setUp(self):
        self.work = os.path.join(args.work, self.id().rsplit(".", 2)[-2] + "." +
                                 self._testMethodName)
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.temp = self.path("temp")
        os.makedirs(self.temp)

    def path(self, *names):
        return os.path.join(self.work, *names)

    def tree(self, files):
        root = self.path("src")
        for name, data in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, "app", name)), exist_ok=True)
            with open(os.path.join(root, "app", name), "wb") as f:
                f.write(data)
        return os.path.join(root, "app")

    def mksfx(self, inputs, *options, name=None, check=True):
        self.made = getattr(self, "made", 0) + 1
        out = self.path(name or "app%d.exe" % self.made)
        run = subprocess.run([args.mksfx, "--stub", args.stub, "--quiet", "--out", out] +
                             list(options) + list(inputs), capture_output=True, text=True)
        if check:
            self.assertEqual(run.returncode, 0, run.stderr)
        return out if check else run

    def sample(self, *options, files=None):
        return self.mksfx([self.tree(files or {"setup.sh": PROGRAM.encode(),
                                               "readme.txt": b"read me\n"})], *options)

    def sfxrun(self, sfx, tail="", answers=(), options=(), env=None):
        environment = dict(os.environ, TMP=windows(self.temp), TEMP=windows(self.temp))
        environment.update(env or {})
        command = [args.sfxrun, "--answers", ",".join(answers) or "none"] + list(options) + [
            sfx, tail]
        return subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=60, env=environment)

    def boxes(self, run, kind="box"):
        return [line for line in run.stdout.splitlines() if line.startswith(kind + " ")]


def damage_entry(sfx, name):
    """Flips a byte in the middle of the entry's data (its CRC no longer matches)."""
    data = bytearray(open(sfx, "rb").read())
    header = data.find(b"PK\x03\x04")
    while data[header + 30:header + 30 + len(name)] != name.encode():
        header = data.find(b"PK\x03\x04", header + 4)
    name_size, extra_size = int.from_bytes(data[header + 26:header + 28], "little"), \
        int.from_bytes(data[header + 28:header + 30], "little")
    data[header + 30 + name_size + extra_size + 3] ^= 0x55
    open(sfx, "wb").write(data)


def damage_stub(sfx):
    """Changes a byte of the section table, inside the region the stub CRC covers."""
    data = bytearray(open(sfx, "rb").read())
    pe = int.from_bytes(data[60:64], "little")
    data[pe + 24 + int.from_bytes(data[pe + 20:pe + 22], "little") + 1] ^= 1
    open(sfx, "wb").write(data)


class ExitCodes(Base):
    """Every way out of a self-extractor and the code it ends with."""

    def test_table(self):
        out = self.path("out")
        plain = self.sample()
        prompt = self.sample("--prompt", "Go on?", "--prompt-ask")
        damaged_stub = self.sample()
        damage_stub(damaged_stub)
        crc = self.sample()
        damage_entry(crc, "app/readme.txt")
        existing = self.path("existing")
        os.makedirs(os.path.join(existing, "app"))
        open(os.path.join(existing, "app", "readme.txt"), "w").write("old\n")
        blocked = self.path("blocked")
        open(blocked, "w").write("a file where a folder is wanted\n")
        encrypted_src = self.tree({"secret.txt": b"secret\n"})
        pw = self.path("pw")
        open(pw, "w").write("right\n")
        wrong = self.path("wrong")
        open(wrong, "w").write("wrong\n")
        encrypted = self.mksfx([encrypted_src], "--encrypt", "--password-file", pw, name="e.exe")
        cases = [  # name, file, tail, answers, sfxrun options, code
            ("completed", plain, "/AUTO " + windows(out), [], [], DONE),
            ("info", plain, "-info", [], [], DONE),
            ("dialog declined", plain, "", ["no"], [], CANCELLED),
            ("start-up prompt no", prompt, "", ["no"], [], CANCELLED),
            ("overwrite question cancelled", plain, "/AUTO " + windows(existing), ["cancel"],
             [], CANCELLED),
            ("password not given", encrypted, "/AUTO " + windows(out), [], [], CANCELLED),
            ("damaged self-extractor", damaged_stub, "", ["ok"], [], DAMAGED),
            ("bad CRC", crc, "/AUTO " + windows(self.path("crc")), ["ok"], [], FAILED),
            ("folder can't be made", plain, "/AUTO " + windows(blocked), ["ok"], [], FAILED),
            ("wrong password", encrypted, "/AUTO " + windows(out), ["ok"],
             ["--password-file", wrong], FAILED),
        ]
        for name, sfx, tail, answers, options, code in cases:
            with self.subTest(name):
                run = self.sfxrun(sfx, tail, answers, options)
                self.assertEqual(run.returncode, code, run.stdout + run.stderr)

    def test_unsafe_name(self):
        # Written by hand: mksfx refuses such a name.
        data = bytearray(open(self.sample(), "rb").read())
        at = data.find(b"app/readme.txt", data.find(b"PK\x03\x04"))
        data[at:at + 6] = b"../rea"
        bad = self.path("bad.exe")
        open(bad, "wb").write(data)
        run = self.sfxrun(bad, "/AUTO " + windows(self.path("out")), ["ok"])
        self.assertIn("Unsafe file name", run.stdout)
        self.assertEqual(run.returncode, FAILED, run.stdout + run.stderr)

    def test_sfxrun_keeps_its_own_code(self):
        """A disk prompt that nobody answers comes back for ever: sfxrun ends it with its
        own 3, which no self-extractor's way out uses; a file it can't run gives 2."""
        self.assertNotIn(TOO_MANY_BOXES, (DONE, CANCELLED, FAILED, DAMAGED, NOT_STARTED))
        disk = self.path("disk")
        os.makedirs(disk)
        volume = self.path("volume.zip")
        with zipfile.ZipFile(volume, "w") as z:
            z.writestr("a.txt", b"a")
        sfx = self.mksfx(["--zip", volume], "--spanned", "--exe-volumes", name="disk/set.exe")
        run = self.sfxrun(sfx, options=["--medium", "A=%s=PKBACK# 002" % disk])
        self.assertEqual(run.returncode, TOO_MANY_BOXES, run.stdout[-500:] + run.stderr)
        self.assertIn("too many message boxes", run.stderr)
        plain = self.path("plain.exe")
        open(plain, "w").write("no record in here")
        run = subprocess.run([args.sfxrun, plain], stdin=subprocess.DEVNULL,
                             capture_output=True, text=True)
        self.assertEqual(run.returncode, 2)


class Installer(Base):
    def run_installer(self, *options, tail="", sfxrun=("--run",), env=None):
        sfx = self.sample("--run", *options)
        record = self.path("record%d" % getattr(self, "made", 0))
        environment = {"RECORD": record}
        environment.update(env or {})
        return self.sfxrun(sfx, tail, [], sfxrun, environment), record

    def read(self, path):
        with open(path) as f:
            return f.read().splitlines()

    def test_order_arguments_exit_code(self):
        out = self.path("out")
        run, record = self.run_installer(
            'app/setup.sh 7 "first arg"',
            tail='/AUTO "%s" -- two "blank and \\"quote\\"" -info' % windows(out))
        self.assertEqual(run.returncode, 7, run.stdout + run.stderr)
        lines = self.read(record)
        self.assertEqual(lines[0], "cwd=" + out)
        self.assertEqual(lines[1:5], ["arg=[7]", "arg=[first arg]", "arg=[two]",
                                      'arg=[blank and "quote"]'])
        self.assertEqual(lines[5:], ["arg=[-info]", "app"])  # unzipped before it ran
        self.assertIn('run: "%s\\app\\setup.sh" 7 "first arg" two' % windows(out), run.stdout)
        self.assertIn("in: " + windows(out), run.stdout)
        self.assertIn("wait: tree", run.stdout)
        self.assertNotIn("box ", run.stdout)

    def test_shown_only_without_run(self):
        out = self.path("out")
        run, record = self.run_installer("app/setup.sh 9", "--wait", "program",
                                         tail="/AUTO " + windows(out), sfxrun=())
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertFalse(os.path.exists(record))
        self.assertEqual([l for l in run.stdout.splitlines() if l[:4] in ("run:", "in: ", "wait")],
                         ['run: "%s\\app\\setup.sh" 9' % windows(out), "in: " + windows(out),
                          "wait: program"])

    def test_wait_tree_and_program(self):
        out = self.path("out")
        run, record = self.run_installer("app/setup.sh 3", tail="/AUTO " + windows(out))
        self.assertEqual(run.returncode, 3)
        self.assertTrue(os.path.exists(record + ".child"), "the tree was not waited for")
        gate = self.path("gate")
        run, record = self.run_installer("app/setup.sh 4", "--wait", "program",
                                         tail="/AUTO " + windows(self.path("out2")),
                                         env={"GATE": gate})
        self.assertEqual(run.returncode, 4)
        self.assertFalse(os.path.exists(record + ".child"), "the child was waited for")
        open(gate, "w").close()  # the child may end now

    def test_temporary_folder_removed_link_target_kept(self):
        outside = self.path("outside")
        os.makedirs(outside)
        open(os.path.join(outside, "keep.txt"), "w").write("keep\n")
        run, record = self.run_installer("app/setup.sh 6", "--temp",
                                         env={"LINK_TO": outside})
        self.assertEqual(run.returncode, 6, run.stdout + run.stderr)
        cwd = self.read(record)[0][4:]
        self.assertEqual(os.path.dirname(cwd), self.temp)
        self.assertRegex(os.path.basename(cwd), "^sfx[0-9a-f]{16}$")
        self.assertFalse(os.path.lexists(cwd), "the temporary folder is still there")
        self.assertEqual(os.listdir(self.temp), [])
        self.assertEqual(open(os.path.join(outside, "keep.txt")).read(), "keep\n")

    def test_temporary_folder_always_waits(self):
        """"Don't wait" beside the temporary folder (mksfx refuses to write it): the
        stub waits for the tree all the same, so nothing is removed under the program."""
        sfx = self.sample("--run", "app/setup.sh 2", "--temp")
        crafted = SfxFile.load(sfx)
        crafted["flags"] = crafted["flags"] | SFXF_WAIT_NONE
        crafted.restamp()
        crafted.save(sfx)
        record = self.path("record")
        run = self.sfxrun(sfx, "", [], ["--run"], {"RECORD": record})
        self.assertEqual(run.returncode, 2, run.stdout + run.stderr)
        self.assertIn("wait: tree", run.stdout)
        self.assertTrue(os.path.exists(record + ".child"))

    def test_missing_program(self):
        out = self.path("out")
        run, _ = self.run_installer("app/missing.exe", tail="/AUTO " + windows(out))
        self.assertEqual(run.returncode, NOT_STARTED, run.stdout + run.stderr)
        self.assertEqual(self.boxes(run), [
            "box [Tarvix Self-Extractor] error ok: Could not start %s (error 2). -> ok"
            % (windows(out) + "\\app\\missing.exe").replace("\\", "\\\\")])

    def test_no_command_without_completed_run(self):
        crc = self.sample("--run", "app/setup.sh")
        damage_entry(crc, "app/readme.txt")
        run = self.sfxrun(crc, "/AUTO " + windows(self.path("out")), ["ok"], ["--run"])
        self.assertEqual(run.returncode, FAILED)
        self.assertNotIn("run: ", run.stdout)

    def test_separator_only_with_a_command(self):
        """Without a command the tail is read as before: "--" is part of the folder."""
        plain = self.sample()
        folder = self.path("a -- b")
        run = self.sfxrun(plain, "/AUTO " + windows(folder))
        self.assertEqual(run.returncode, DONE)
        self.assertTrue(os.path.isdir(os.path.join(folder, "app")))


class Silent(Base):
    def test_no_box_and_codes(self):
        existing = self.path("existing")
        os.makedirs(os.path.join(existing, "app"))
        open(os.path.join(existing, "app", "readme.txt"), "w").write("old\n")
        keep = self.path("keep")
        shutil.copytree(existing, keep)
        silent = self.sample("--silent")
        keeping = self.sample("--silent", "--silent-existing", "keep")
        plain = self.sample()
        crc = self.sample("--silent")
        damage_entry(crc, "app/readme.txt")
        damaged = self.sample("--silent")
        damage_stub(damaged)
        pw = self.path("pw")
        open(pw, "w").write("right\n")
        encrypted = self.mksfx([self.tree({"secret.txt": b"s\n"})], "--silent", "--encrypt",
                               "--password-file", pw, name="e.exe")
        cases = [  # name, file, tail, code, silent lines expected
            ("overwrites by default", silent, "/AUTO " + windows(existing), DONE, 0),
            ("switch on a plain file", plain, "/silent " + windows(self.path("s")), DONE, 0),
            ("keeps when asked", keeping, "/AUTO " + windows(keep), DONE, 0),
            ("bad CRC", crc, "/AUTO " + windows(self.path("c")), FAILED, 1),
            ("damaged self-extractor", damaged, "", DAMAGED, 1),
            ("no password", encrypted, "/AUTO " + windows(self.path("e")), CANCELLED, 1),
        ]
        for name, sfx, tail, code, silenced in cases:
            with self.subTest(name):
                run = self.sfxrun(sfx, tail)
                self.assertEqual(run.returncode, code, run.stdout + run.stderr)
                self.assertEqual(self.boxes(run), [])
                self.assertNotIn("dialog:", run.stdout)
                self.assertEqual(len(self.boxes(run, "silent")), silenced, run.stdout)
        self.assertEqual(open(os.path.join(existing, "app", "readme.txt")).read(), "read me\n")
        self.assertEqual(open(os.path.join(keep, "app", "readme.txt")).read(), "old\n")


class Builder(Base):
    def flags_and_text(self, sfx):
        listing = subprocess.run([args.mksfx, "--list", sfx], capture_output=True, text=True)
        self.assertEqual(listing.returncode, 0, listing.stderr)
        return listing.stdout

    def test_without_installer_options_nothing_changes(self):
        """No installer bit, the five strings alone, the same bytes as an installer-free
        build made in any other way."""
        plain = self.sample("--info", "x", "--mtime", "0")
        sfx = SfxFile.load(plain)
        self.assertEqual(sfx["flags"], 0x800)
        self.assertEqual(sfx.data[sfx["textBlockOffset"]:sfx["archiveOffset"]], b"\0\0\0\0x\0")
        again = self.sample("--info", "x", "--mtime", "0", "--flags", "200000",
                            "--clear-flags", "200000")
        self.assertEqual(open(plain, "rb").read(), open(again, "rb").read())
        listing = self.flags_and_text(plain)
        self.assertRegex(listing, r"flags +0x800 crc-after-headers\n")
        self.assertNotIn("  installer ", listing)
        self.assertNotIn("  command ", listing)

    def test_options_listed(self):
        listing = self.flags_and_text(self.sample("--run", '"app/setup.sh" a b', "--temp",
                                                  "--silent", "--wait", "program"))
        self.assertIn("installer temp silent wait-program", listing)
        self.assertIn('command        ""app/setup.sh" a b"', listing)
        self.assertIn("installer      wait program, temporary folder, silent, silent runs "
                      "overwrite existing files", listing)

    def test_refusals(self):
        src = self.tree({"setup.sh": b"x"})
        cases = [
            (["--run", "app/setup.sh", "--temp", "--wait", "none"], "exclude each other"),
            (["--temp"], "go with --run"),
            (["--wait", "program"], "go with --run"),
            (["--wait", "sometimes", "--run", "x"], "not a choice of --wait"),
            (["--run", "../setup.sh"], "must be a path inside"),
            (["--run", "C:\\setup.exe"], "must be a path inside"),
            (["--run", "/setup.exe"], "must be a path inside"),
            (["--run", "x" * 512], "the limit is 511"),
            (["--run", "app/setup.sh", "--no-text-block"], "needs the text block"),
        ]
        for options, says in cases:
            with self.subTest(" ".join(options)[:40]):
                run = self.mksfx([src], *options, check=False)
                self.assertNotEqual(run.returncode, 0)
                self.assertIn(says, run.stderr)
                self.assertFalse(os.path.exists(self.path("app%d.exe" % self.made)))

    def test_program_not_in_archive_is_noted(self):
        run = subprocess.run([args.mksfx, "--stub", args.stub, "--out", self.path("n.exe"),
                              "--run", "app/other.exe", self.tree({"setup.sh": b"x"})],
                             capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("--run names app/other.exe, which is not in the archive", run.stderr)


def main():
    global args
    parser = argparse.ArgumentParser()
    for option in ("--stub", "--mksfx", "--sfxrun", "--work"):
        parser.add_argument(option, required=True)
    parser.add_argument("group")
    args = parser.parse_args()
    if not os.path.isfile(args.stub):
        print("failed: no stub at %s (make build)" % args.stub)
        return 1
    suite = unittest.defaultTestLoader.loadTestsFromName(args.group, sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() and not result.skipped else 1


if __name__ == "__main__":
    sys.exit(main())
