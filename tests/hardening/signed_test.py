#!/usr/bin/env python3
"""Signed self-extractors. Signing (osslsigncode, with a throw-away certificate made
here by openssl) changes the PE checksum and the security directory, both in the
headers before the section table, and appends the signature behind the archive.
A self-extractor whose stub CRC starts behind the headers (mksfx's default) still
passes every start-up check and unzips, whether osslsigncode signed it afterwards
or mksfx itself (--sign, with the certificate in a PKCS#12 file); one whose CRC
starts at 0 (--no-crc-after-headers) is refused with the header error.

  signed_test.py native --stub STUB --mksfx MKSFX --sfxrun SFXRUN --work DIR
  signed_test.py wine --stub STUB --mksfx MKSFX --driver DRIVER --work DIR

A missing stub, tool or Wine fails the test; under Wine, a PE32 stub is skipped
(exit 77) where the kernel refuses 32-bit programs.
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import zipfile

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(os.path.dirname(here))
sys.path.insert(0, os.path.join(root, "tests", "startup"))
sys.path.insert(0, os.path.join(root, "tests", "wine"))
from startup_cases import HEADER_ERROR  # noqa: E402
import wine_prerequisites  # noqa: E402

FILES = {"readme.txt": b"A signed self-extractor.\n",
         "data/numbers.txt": b"".join(b"%d\n" % i for i in range(3000))}
# Data directory 4 (the certificate table), from the PE signature: the optional
# header starts 24 bytes in, and its directories 96 bytes into it (PE32) or 112
# (PE32+).
def security_directory(data, pe):
    pe32_plus = struct.unpack_from("<H", data, pe + 24)[0] == 0x20B
    return 24 + (112 if pe32_plus else 96) + 4 * 8


def make_signed(work, stub, mksfx, crc_option):
    """mksfx over a small archive, then signed; returns the signed file's path."""
    archive = os.path.join(work, "sample.zip")
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in FILES.items():
            z.writestr(name, data)
    name = {"--crc-after-headers": "crc-after-headers", "--no-crc-after-headers": "crc-from-zero",
            "--sign": "mksfx-sign"}[crc_option]
    unsigned = os.path.join(work, name + "-unsigned.exe")
    signed = os.path.join(work, name + ".exe")
    key, cert = os.path.join(work, "key.pem"), os.path.join(work, "cert.pem")
    if not os.path.isfile(cert):
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                        key, "-out", cert, "-days", "2", "-subj", "/CN=Throw-away test signer"],
                       check=True, capture_output=True)
    if crc_option == "--sign":
        p12, password = os.path.join(work, "cert.p12"), os.path.join(work, "password.txt")
        with open(password, "w") as f:
            f.write("throw-away\n")
        subprocess.run(["openssl", "pkcs12", "-export", "-inkey", key, "-in", cert, "-out", p12,
                        "-passout", "pass:throw-away"], check=True, capture_output=True)
        for out, more in ((unsigned, []), (signed, ["--sign", p12, "--sign-password-file", password])):
            subprocess.run([mksfx, "--stub", stub, "--zip", archive, "--out", out] + more,
                           check=True, capture_output=True)
        return unsigned, signed
    subprocess.run([mksfx, "--stub", stub, "--zip", archive, "--out", unsigned, crc_option],
                   check=True, capture_output=True)
    subprocess.run(["osslsigncode", "sign", "-certs", cert, "-key", key, "-h", "sha256",
                    "-n", "Sample", "-in", unsigned, "-out", signed], check=True,
                   capture_output=True)
    return unsigned, signed


def signature_problems(unsigned, signed):
    """The signature must really be there: the security directory set, the file grown."""
    with open(signed, "rb") as f:
        data = f.read()
    pe = struct.unpack_from("<I", data, 60)[0]
    address, size = struct.unpack_from("<II", data, pe + security_directory(data, pe))
    problems = []
    if size == 0 or address + size > len(data):
        problems.append("%s: no signature in the security directory" % signed)
    if len(data) <= os.path.getsize(unsigned):
        problems.append("%s: signing added nothing" % signed)
    return problems


def tree_problems(folder):
    problems = []
    for name, data in FILES.items():
        path = os.path.join(folder, name)
        if not os.path.isfile(path) or open(path, "rb").read() != data:
            problems.append("%s missing or different in %s" % (name, folder))
    return problems


def run_native(args, signed, refused):
    work = os.path.dirname(signed)
    drive = os.path.join(work, os.path.basename(signed) + ".c")
    shutil.rmtree(drive, ignore_errors=True)
    os.makedirs(drive)
    run = subprocess.run([args.sfxrun, "--answers", "ok", "--drive", "C=" + drive, signed,
                          "/AUTO C:\\OUT"], stdin=subprocess.DEVNULL, capture_output=True,
                         text=True, timeout=60)
    lines = run.stdout.splitlines()
    if refused:
        expected = ["box [Tarvix Self-Extractor] error ok: %s -> ok" % HEADER_ERROR]
        problems = [] if lines == expected else ["%s: %r, expected %r" % (signed, lines, expected)]
        return problems + (["%s: something was unzipped" % signed] if os.listdir(drive) else [])
    if not lines or lines[-1] != "status: %d file(s) unzipped successfully" % len(FILES):
        return ["%s: %r" % (signed, lines)]
    return tree_problems(os.path.join(drive, "OUT"))


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run_wine(args, signed, refused):
    out = signed + ".out"
    shutil.rmtree(out, ignore_errors=True)
    script = ["timeout 120", 'start "%s" /AUTO %s' % (windows_path(signed), windows_path(out))]
    expected = []
    if refused:
        script += ["wait-box", "press ok"]
        expected.append("box [Tarvix Self-Extractor] error ok: %s -> ok" % HEADER_ERROR)
    script.append("wait-exit")
    expected.append("exit 4" if refused else "exit 0")
    script_path = signed + ".driver.txt"
    with open(script_path, "w") as f:
        f.write("\n".join(script) + "\n")
    run = subprocess.run(wine_prerequisites.wine_run(args.stub) + [args.driver, windows_path(script_path)],
                         stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300)
    lines = [line.rstrip("\r") for line in run.stdout.splitlines()]
    if lines != expected:
        return ["%s: %r, expected %r (%s)" % (signed, lines, expected, run.stderr[-1500:])]
    if refused:
        return ["%s: something was unzipped" % signed] if os.path.exists(out) else []
    return tree_problems(out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("where", choices=("native", "wine"))
    for option in ("--stub", "--mksfx", "--work"):
        parser.add_argument(option, required=True)
    parser.add_argument("--sfxrun")
    parser.add_argument("--driver")
    args = parser.parse_args()
    if args.where == "wine":
        status = wine_prerequisites.check(args.stub, (args.driver,), ("osslsigncode", "openssl"))
        if status:
            return status
    else:
        for path in (args.stub, args.sfxrun):
            if not path or not os.path.isfile(path):
                print("failed: %s is missing (make build)" % path)
                return 1
        for tool in ("osslsigncode", "openssl"):
            if not shutil.which(tool):
                print("failed: %s is not installed (scripts/install-deps.sh)" % tool)
                return 1
    work = os.path.abspath(os.path.join(args.work, "signed-" + args.where))
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    runner = run_native if args.where == "native" else run_wine
    problems = []
    for option, refused in (("--crc-after-headers", False), ("--no-crc-after-headers", True),
                            ("--sign", False)):
        unsigned, signed = make_signed(work, args.stub, args.mksfx, option)
        problems += signature_problems(unsigned, signed)
        problems += runner(args, signed, refused)
        if option == "--crc-after-headers":
            problems += runner(args, unsigned, False)  # the control: it unzipped before too
    for p in problems:
        print("problem: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
