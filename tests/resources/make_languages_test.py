#!/usr/bin/env python3
"""The language files: every one of this build passes the generator's checks, and the
checks catch what would show wrong texts or a broken dialog (a text missing, its
placeholders changed, an access key used twice, a control moved out of its dialog,
a command-line keyword translated, the product name translated)."""

import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources")
GENERATOR = os.path.join(SOURCE, "make_languages.py")
LANGUAGES = os.path.join(SOURCE, "languages")
CODES = ["de", "es", "fr", "it", "ja", "ko", "nl", "pl", "pt-BR", "ru", "tr", "zh-CN", "zh-TW"]

sys.path.insert(0, SOURCE)
import make_catalogue as mc  # noqa: E402
import make_languages as ml  # noqa: E402


def read(path):
    with open(path, encoding="utf-8", newline="") as f:
        return f.read()


def run_generator(files):
    """Runs the generator over a folder holding these language files."""
    with tempfile.TemporaryDirectory() as folder:
        languages = os.path.join(folder, "languages")
        os.mkdir(languages)
        for name, text in files.items():
            with open(os.path.join(languages, name), "w", encoding="utf-8", newline="") as f:
                f.write(text)
        out = os.path.join(folder, "out")
        result = subprocess.run(
            [sys.executable, GENERATOR, "--messages", os.path.join(SOURCE, "messages.txt"),
             "--dialogs", os.path.join(SOURCE, "dialogs.txt"), "--languages", languages,
             "--output-dir", out], capture_output=True, text=True)
        made = os.path.exists(os.path.join(out, "language_catalogues.cpp"))
    return result.returncode, result.stderr, made


class Languages(unittest.TestCase):
    def test_every_language_is_complete_and_laid_out_as_the_stub_reads_it(self):
        self.assertEqual(sorted(n[:-4] for n in os.listdir(LANGUAGES)), sorted(CODES))
        english = mc.read_messages(os.path.join(SOURCE, "messages.txt"))
        built = ml.build(os.path.join(SOURCE, "messages.txt"),
                         os.path.join(SOURCE, "dialogs.txt"), LANGUAGES)
        for language in built:
            with self.subTest(language["code"]):
                content = zlib.decompress(language["stream"], -15)
                self.assertEqual(content, language["content"])
                # The stub finds the texts by their zero bytes, in index order.
                at, found = 0, {}
                for i in mc.TEXT_INDEXES:
                    end = content.index(b"\0", at)
                    found[i] = content[at:end].decode("utf-8")
                    at = end + 1
                for i in mc.TEXT_INDEXES:
                    if i in ml.KEYWORD_ENTRIES or not english[i]:
                        self.assertEqual(found[i], english[i], i)
                    else:
                        self.assertTrue(found[i], i)
                        self.assertEqual(ml.placeholders(found[i]), ml.placeholders(english[i]))
                # Then the password template (4 items) in its 600 bytes, then the main
                # template (14 items), last.
                self.assertEqual(struct.unpack_from("<H", content, at + 8)[0], 4)
                self.assertEqual(struct.unpack_from("<H", content, at + 600 + 8)[0], 14)

    def test_mistakes_fail_the_build_without_output(self):
        german = read(os.path.join(LANGUAGES, "de.txt"))
        line = {int(m.group(1)): m.group(0) for m in re.finditer(r"^(\d+) .*$", german, re.M)}
        swapped = line[30].split(" ", 1)[0] + " " + "%08lx %s %08lx"
        cases = {
            "placeholders in another order": (german.replace(line[30], swapped), "placeholders"),
            "a placeholder of another kind": (german.replace(line[21], "21 %s Dateien"),
                                              "placeholders"),
            "a text missing": (german.replace(line[48] + "\n", ""), "48"),
            "a keyword translated": (german.replace(line[8], line[8] + "\n9 AUTOMATISCH"),
                                     "index 9"),
            "an access key twice": (re.sub(r'(item 2 ")[^"]*"', r'\1&Hilfe2"', german),
                                    "access key"),
            "an item without its access key": (re.sub(r'(item 112 ")[^"]*"', r'\1Info"', german),
                                               "access key as in English"),
            "a control moved out of the dialog": (german + "dialog main\nplace 104 200 78 50 14\n",
                                                  "leaves the dialog"),
            "an item that the dialog lacks": (german.replace('item 1 "', 'item 999 "x"\nitem 1 "', 1),
                                              "must give the items"),
            "a text too long for its buffer": (german.replace(line[12], "12 %s " + "x" * 300),
                                               "room for"),
            "no match line": (re.sub(r"^match .*\n", "", german, flags=re.M), "match"),
            "the product name translated in a text": (
                german.replace(line[50], line[50].replace(ml.PRODUCT_NAME, "Selbstextraktor")),
                "product name"),
            "the product name translated in a caption": (
                german.replace('caption "' + ml.PRODUCT_NAME, 'caption "Tarvix-Selbstextraktor'),
                "product name"),
        }
        for name, (text, reason) in cases.items():
            with self.subTest(name):
                self.assertNotEqual(text, german)
                code, error, made = run_generator({"de.txt": text})
                self.assertNotEqual(code, 0, name)
                self.assertIn(reason, error)
                self.assertFalse(made)
        code, error, made = run_generator({"de.txt": german})
        self.assertEqual((code, made), (0, True), error)


if __name__ == "__main__":
    unittest.main()
