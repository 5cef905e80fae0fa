#!/usr/bin/env python3
"""The catalogue generator refuses sources that the stub could not hold or that it
would misread, so that such a catalogue fails the build instead of the stub."""

import os
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources")
GENERATOR = os.path.join(SOURCE, "make_catalogue.py")


def read(name):
    with open(os.path.join(SOURCE, name), encoding="utf-8", newline="") as f:
        return f.read()


class Generator(unittest.TestCase):
    def run_generator(self, messages=None, dialogs=None):
        with tempfile.TemporaryDirectory() as folder:
            paths = {}
            for name, text in (("messages.txt", messages), ("dialogs.txt", dialogs)):
                paths[name] = os.path.join(folder, name)
                with open(paths[name], "w", encoding="utf-8", newline="") as f:
                    f.write(read(name) if text is None else text)
            result = subprocess.run(
                [sys.executable, GENERATOR, "--messages", paths["messages.txt"],
                 "--dialogs", paths["dialogs.txt"], "--output-dir", os.path.join(folder, "out")],
                capture_output=True, text=True)
            made = os.path.exists(os.path.join(folder, "out", "catalogue_streams.cpp"))
        return result.returncode, result.stderr, made

    def test_the_sources_of_this_build_pass(self):
        code, error, made = self.run_generator()
        self.assertEqual(code, 0, error)
        self.assertTrue(made)

    def test_bad_sources_fail_without_output(self):
        messages = read("messages.txt")
        dialogs = read("dialogs.txt")
        cases = {
            # 5617 bytes is the room before the canary: texts, template and all.
            "catalogue too large": (messages.replace("\n51 this self-extractor file",
                                                     "\n51 " + "x" * 3000), None,
                                    "more than 5617"),
            "password template too large": (
                None, dialogs.replace('"OK"', '"' + "O" * 100 + '"'), "more than 600"),
            "index out of order": (messages.replace("\n13 ", "\n14 ", 1), None, "out of order"),
            "missing text": (messages.replace("\n54 Could not start %s (error %u).", ""), None,
                             "expected 54"),
            "carriage return": (messages.replace("\n7 ", "\r\n7 "), None, "carriage return"),
            "character outside code page 437": (messages.replace("Setup", "Set\u20acup"), None,
                                                "code page 437"),
            "unknown escape": (messages.replace("Setup", "Set\\tup"), None, "unknown escape"),
            "unknown style": (None, dialogs.replace("BS_PUSHBUTTON", "BS_PUSH", 1),
                              "unknown style"),
        }
        for name, (new_messages, new_dialogs, reason) in cases.items():
            with self.subTest(name):
                code, error, made = self.run_generator(new_messages, new_dialogs)
                self.assertNotEqual(code, 0)
                self.assertIn(reason, error)
                self.assertFalse(made)


if __name__ == "__main__":
    unittest.main()
