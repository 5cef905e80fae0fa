#!/usr/bin/env python3
"""Silent runs of the real stub under Wine with a password file (/PASSWORDFILE=).

  password_file_wine_test.py --list
  password_file_wine_test.py CASE --stub STUB --driver DRIVER --mksfx MKSFX --work DIR

A silent run shows no window at all, so the driver only starts the stub and waits
for its exit code (a box would keep the run from ending; the driver's timeout then
fails the row). Cases, each with its exit code and what is on disk afterwards:
  right          AES (mksfx --encrypt), the file in a folder with a blank (a quoted
                 path), CR LF line ends: 0, the file unzipped
  traditional    the traditional cipher (--encrypt-traditional), a file with a UTF-8
                 byte order mark: 0
  wrong          a wrong password in the file: 2, nothing unzipped
  missing        no password file at all: 1 (nobody to ask), nothing unzipped
  unreadable     a password file that is not there, and one that is a folder: 2
  ansi-entry     an entry without the UTF-8 flag encrypted with the password's bytes
                 in code page 1252, the file in UTF-8: the stub converts (through the
                 system's code page calls) and unzips it: 0

Fails when the Win32 build or Wine is missing.
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import zlib

import wine_prerequisites

sys.dont_write_bytecode = True  # no __pycache__ in the source tree

CASES = ("right", "traditional", "wrong", "missing", "unreadable", "ansi-entry")
PASSWORD = "open sesame"
CONTENT = b"what the password protects\n" * 20
args = None


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def run_silent(sfx, tail):
    """The stub's exit code after a silent run with this tail, as the driver reports it."""
    script = os.path.join(args.work, "driver-script.txt")
    with open(script, "w") as f:
        f.write("timeout 120\nstart \"%s\" %s\nwait-exit\n" % (windows_path(sfx), tail))
    # Wine takes its ANSI code page from the locale: 1252 in the C locale, which the
    # ansi-entry case needs.
    env = dict(os.environ, LC_ALL="C")
    run = subprocess.run(wine_prerequisites.wine_run(args.stub) + [args.driver,
                                                                  windows_path(script)],
                         env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                         timeout=600)
    lines = [line.rstrip("\r") for line in run.stdout.splitlines()]
    return lines, run


def mksfx(name, *options):
    source = os.path.join(args.work, "src-" + name)
    write(os.path.join(source, "secret.txt"), CONTENT)
    password = os.path.join(args.work, "mksfx-pw")
    write(password, (PASSWORD + "\n").encode())
    target = os.path.join(args.work, name + ".exe")
    subprocess.run([args.mksfx, "--stub", args.stub, "--quiet", "--encrypt", "--password-file",
                    password, "--out", target] + list(options) +
                   [os.path.join(source, "secret.txt")], check=True, capture_output=True)
    return target


def zip_crypto_entry(name, data, key):
    """A stored entry under the traditional cipher, keyed with these bytes as they are."""
    crc_table = [0] * 256
    for i in range(256):
        c = i
        for _ in range(8):
            c = (c >> 1) ^ 0xEDB88320 if c & 1 else c >> 1
        crc_table[i] = c

    def step(crc, byte):
        return crc_table[(crc ^ byte) & 0xFF] ^ (crc >> 8)

    keys = [0x12345678, 0x23456789, 0x34567890]

    def update(plain):
        keys[0] = step(keys[0], plain)
        keys[1] = ((keys[1] + (keys[0] & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
        keys[2] = step(keys[2], keys[1] >> 24)

    for byte in key:
        update(byte)
    crc = zlib.crc32(data)
    plain = bytes([0x5A] * 11 + [crc >> 24]) + data
    out = bytearray()
    for byte in plain:
        t = (keys[2] | 2) & 0xFFFF
        out.append(byte ^ (((t * (t ^ 1)) >> 8) & 0xFF))
        update(byte)
    head = struct.pack("<HHHHHIIIHH", 20, 1, 0, 0x6000, 0x5821, crc, len(out), len(data),
                       len(name), 0)
    local = b"PK\x03\x04" + head + name + bytes(out)
    central = (b"PK\x01\x02" + struct.pack("<H", 20) + head + struct.pack("<HHHII", 0, 0, 0, 0, 0)
               + name)
    end = b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, 1, 1, len(central), len(local), 0)
    return local + central + end


def outcome(problems, lines, code, out, unzipped):
    if lines != ["exit %d" % code]:
        problems.append("transcript %r, expected exit %d" % (lines, code))
    path = os.path.join(out, "secret.txt")
    got = open(path, "rb").read() if os.path.exists(path) else None
    if got != (CONTENT if unzipped else None):
        problems.append("secret.txt %s" % ("missing or different" if unzipped else "was made"))


def silent_case(sfx, password_file, code, unzipped, name="out"):
    out = os.path.join(args.work, name)
    tail = "/SILENT \"%s\"" % windows_path(out)
    if password_file:
        tail = "/PASSWORDFILE=\"%s\" %s" % (windows_path(password_file), tail)
    lines, run = run_silent(sfx, tail)
    problems = []
    outcome(problems, lines, code, out, unzipped)
    if problems and run.stderr:
        problems.append(run.stderr[-2000:])
    return problems


def case_right():
    key = os.path.join(args.work, "my keys", "pw.txt")
    write(key, (PASSWORD + "\r\n").encode())
    return silent_case(mksfx("aes"), key, 0, True)


def case_traditional():
    key = os.path.join(args.work, "pw.txt")
    write(key, b"\xef\xbb\xbf" + (PASSWORD + "\n").encode())
    return silent_case(mksfx("traditional", "--encrypt-traditional"), key, 0, True)


def case_wrong():
    key = os.path.join(args.work, "pw.txt")
    write(key, b"open Sesame\n")
    return silent_case(mksfx("aes"), key, 2, False)


def case_missing():
    return silent_case(mksfx("aes"), None, 1, False)


def case_unreadable():
    sfx = mksfx("aes")
    folder = os.path.join(args.work, "a folder")
    os.makedirs(folder)
    return (silent_case(sfx, os.path.join(args.work, "not-there.txt"), 2, False, "out1") +
            silent_case(sfx, folder, 2, False, "out2"))


def case_ansi_entry():
    zip_path = os.path.join(args.work, "ansi.zip")
    write(zip_path, zip_crypto_entry(b"secret.txt", CONTENT, "Grüße".encode("cp1252")))
    sfx = os.path.join(args.work, "ansi.exe")
    subprocess.run([args.mksfx, "--stub", args.stub, "--quiet", "--zip", zip_path, "--out", sfx],
                   check=True, capture_output=True)
    key = os.path.join(args.work, "pw.txt")
    write(key, "Grüße\n".encode("utf-8"))
    return silent_case(sfx, key, 0, True)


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
    status = wine_prerequisites.check(args.stub, [args.driver, args.mksfx])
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
