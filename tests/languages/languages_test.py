#!/usr/bin/env python3
"""The dialogs' language through mksfx and sfxrun: which language a run shows (the
locale, /LANG=, mksfx --language and --languages), that its texts are the language
file's, and that a file without languages, or with a damaged block, runs in English.

  languages_test.py --stub STUB --mksfx MKSFX --sfxrun SFXRUN --work DIR
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import unittest

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources")
sys.dont_write_bytecode = True
sys.path.insert(0, SOURCE)
import make_catalogue as mc  # noqa: E402

args = None
CODES = ["de", "es", "fr", "it", "ja", "ko", "nl", "pl", "pt-BR", "ru", "tr", "zh-CN", "zh-TW"]


def texts(code):
    """A language's texts by index, as its file gives them (English: messages.txt)."""
    if code == "en":
        return mc.read_messages(os.path.join(SOURCE, "messages.txt"))
    path = os.path.join(SOURCE, "languages", code + ".txt")
    return dict(mc.read_message_line(where, line) for where, line in mc.read_lines(path)
                if line[:1].isdigit())


def shown(code, index, *values):
    """The text as a box shows it: formatted, line feeds escaped as sfxrun prints them."""
    text = texts(code)[index]
    for value in values:
        text = re.sub(r"%(0?\d*l?[sdux])", lambda m: str(value), text, count=1)
    return text.replace("\\", "\\\\").replace("\n", "\\n")


def windows(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Base(unittest.TestCase):
    def setUp(self):
        self.work = os.path.join(args.work, self._testMethodName)
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(os.path.join(self.work, "src"))
        with open(os.path.join(self.work, "src", "readme.txt"), "wb") as f:
            f.write(b"read me\n")

    def mksfx(self, name, *options, check=True):
        out = os.path.join(self.work, name)
        run = subprocess.run([args.mksfx, "--stub", args.stub, "--quiet", "--out", out] +
                             list(options) + [os.path.join(self.work, "src", "readme.txt")],
                             capture_output=True, text=True)
        if check:
            self.assertEqual(run.returncode, 0, run.stderr)
        return out if check else run

    def sfxrun(self, sfx, tail, locale="C", options=(), answers="none"):
        env = dict(os.environ, LANG=locale)
        for name in ("LC_ALL", "LC_MESSAGES"):
            env.pop(name, None)
        run = subprocess.run([args.sfxrun, "--answers", answers] + list(options) + [sfx, tail],
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=60, env=env)
        return run.stdout.decode("utf-8")


class Choice(Base):
    def test_the_language_each_run_shows(self):
        every = self.mksfx("every.exe")
        two = self.mksfx("two.exe", "--languages", "de,fr")
        russian = self.mksfx("russian.exe", "--language", "ru")
        english = self.mksfx("english.exe", "--language", "en")
        out = windows(os.path.join(self.work, "out"))
        cases = [  # file, locale, sfxrun options, switch before /AUTO, language shown
            (every, "de_DE.UTF-8", [], "", "de"),
            (every, "ja_JP.UTF-8", [], "", "ja"),
            (every, "ru_RU.UTF-8", [], "", "ru"),
            (every, "pt_PT.UTF-8", [], "", "pt-BR"),  # Portugal's Portuguese: Brazil's
            (every, "pt_BR.UTF-8", [], "", "pt-BR"),
            (every, "zh_CN.UTF-8", [], "", "zh-CN"),
            (every, "zh_SG.UTF-8", [], "", "zh-CN"),
            (every, "zh_TW.UTF-8", [], "", "zh-TW"),
            (every, "zh_HK.UTF-8", [], "", "zh-TW"),
            (every, "C", [], "", "en"),
            (every, "sv_SE.UTF-8", [], "", "en"),  # not carried
            (every, "de_DE.UTF-8", [], "/LANG=fr ", "fr"),  # the switch beats the locale
            (every, "de_DE.UTF-8", [], "-lang=ZH-tw ", "zh-TW"),  # in any case
            (every, "de_DE.UTF-8", [], "/LANG=xx ", "en"),  # unknown: English
            (every, "C", ["--language", "ko"], "", "ko"),  # sfxrun's option is the switch
            (two, "ja_JP.UTF-8", [], "", "en"),
            (two, "fr_FR.UTF-8", [], "", "fr"),
            (two, "C", [], "/LANG=it ", "en"),
            (russian, "de_DE.UTF-8", [], "", "ru"),  # fixed by the builder
            (english, "de_DE.UTF-8", [], "", "en"),
            (english, "C", [], "/LANG=de ", "en"),
        ]
        for sfx, locale, options, switch, code in cases:
            with self.subTest(file=os.path.basename(sfx), locale=locale, switch=switch):
                out_folder = os.path.join(self.work, "out")
                shutil.rmtree(out_folder, ignore_errors=True)
                transcript = self.sfxrun(sfx, switch + "/AUTO " + out, locale, options)
                self.assertIn("status: " + shown(code, 21, 1), transcript)
                self.assertTrue(os.path.exists(os.path.join(out_folder, "readme.txt")))

    def test_dialog_boxes_and_installer_texts_in_the_language(self):
        sfx = self.mksfx("setup.exe", "--run", "missing.exe")
        out = os.path.join(self.work, "out")
        transcript = self.sfxrun(sfx, "/LANG=de /AUTO " + windows(out), options=["--run"])
        self.assertIn(shown("de", 54, windows(os.path.join(out, "missing.exe")), 2), transcript)
        # The dialog's introduction, and a question with a name in it.
        transcript = self.sfxrun(sfx, "/LANG=ja", answers="yes,no")
        self.assertIn("dialog: " + shown("ja", 22, "setup.exe"), transcript)
        transcript = self.sfxrun(sfx, "/LANG=ru /AUTO " + windows(out), answers="no")
        self.assertIn(shown("ru", 16, windows(os.path.join(out, "readme.txt"))), transcript)
        # The keywords stay English in every language.
        silent = os.path.join(self.work, "silent")
        self.assertNotIn("box ", self.sfxrun(sfx, "/LANG=ru /SILENT " + windows(silent)))
        self.assertTrue(os.path.exists(os.path.join(silent, "readme.txt")))

    def test_a_damaged_block_runs_in_english(self):
        sfx = self.mksfx("damaged.exe", "--languages", "de", "--no-crc")
        data = bytes(open(sfx, "rb").read())
        # The block's one entry, after its 4-byte header: "de", matches 0x07.
        entry = data.find(b"de\0\0\0\0\0\0\x07\0")
        self.assertGreater(entry, 0)
        stream = entry - 4 + int.from_bytes(data[entry + 16:entry + 20], "little")

        def flipped(at, count):
            return lambda b: b[:at] + bytes(x ^ 0xA5 for x in b[at:at + count]) + b[at + count:]

        damages = {
            "stream": flipped(stream + 8, 32),
            "content size past the limit": lambda b: b[:entry + 22] + b"\xff\xff" + b[entry + 24:],
            "content crc": flipped(entry + 24, 1),
            "stream offset past the end": lambda b: b[:entry + 16] + b"\xff\xff\xff\x0f" + b[entry + 20:],
        }
        for name, damage in damages.items():
            with self.subTest(name):
                path = os.path.join(self.work, "broken.exe")
                open(path, "wb").write(damage(data))
                out = windows(os.path.join(self.work, "out-" + name.replace(" ", "-")))
                transcript = self.sfxrun(path, "/LANG=de /AUTO " + out)
                self.assertIn("status: " + shown("en", 21, 1), transcript)


class Builder(Base):
    def test_list_and_refusals(self):
        every = self.mksfx("every.exe")
        listing = subprocess.run([args.mksfx, "--list", every], capture_output=True,
                                 text=True).stdout
        line = next(l for l in listing.splitlines() if l.strip().startswith("languages"))
        self.assertEqual(re.findall(r"; ([a-zA-Z-]+) \(", line), CODES)
        fixed = self.mksfx("fixed.exe", "--language", "tr")
        listing = subprocess.run([args.mksfx, "--list", fixed], capture_output=True,
                                 text=True).stdout
        self.assertIn("; tr (Türkçe), every run", listing)
        plain = self.mksfx("plain.exe", "--languages", "en")
        listing = subprocess.run([args.mksfx, "--list", plain], capture_output=True,
                                 text=True).stdout
        self.assertIn("languages      en (English, built in)\n", listing)
        # Each language costs its catalogue, about 2 KB; English costs nothing.
        sizes = {name: os.path.getsize(path) for name, path in
                 (("every", every), ("fixed", fixed), ("plain", plain))}
        self.assertLess(sizes["fixed"] - sizes["plain"], 3000)
        self.assertLess(sizes["every"] - sizes["plain"], 13 * 3000)
        for option, value in (("--languages", "de,xx"), ("--language", "klingon")):
            run = self.mksfx("refused.exe", option, value, check=False)
            self.assertNotEqual(run.returncode, 0)
            self.assertIn("the languages are: en de es fr", run.stderr)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for name in ("--stub", "--mksfx", "--sfxrun", "--work"):
        parser.add_argument(name, required=True)
    args, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
