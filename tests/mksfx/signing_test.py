#!/usr/bin/env python3
"""mksfx --sign: Authenticode signing with osslsigncode and a throw-away certificate
that openssl makes here (self-signed, in a PKCS#12 file with a password).

  signing_test.py --list [--per-stub]
  signing_test.py CASE --stub STUB --mksfx MKSFX --sfxrun SFXRUN --work DIR

Cases:
  signed             the signature verifies (osslsigncode verify, with the test's
                     certificate as the trusted root), the PE checksum is right, the
                     file passes its start-up checks and unzips (sfxrun, Python's
                     zipfile, mksfx --test); no temporary file is left
  signed-identity    the same with --icon, --version-info and --elevation: the
                     signature covers the rebuilt resources, which mksfx --list
                     still shows
  unsigned-checksum  without --sign the PE checksum is right too
  wrong-password, bad-pkcs12, missing-tool
                     a clear refusal; no output file, no temporaries, and an
                     output that was there before is left as it was
  refused-options    --sign with --no-crc-after-headers, with --spanned
                     --exe-volumes, without its password file, and --timestamp alone
  password-and-timestamp
                     (a stand-in tool on PATH records its arguments and input, then
                     runs the real one without the time-stamp server) the password
                     goes in on standard input, never in the arguments; --timestamp
                     reaches the tool as an RFC 3161 server (-ts URL)
  interrupted        SIGTERM to mksfx while the tool runs: the tool is ended, no
                     output and no temporaries
"""
import argparse
import os
import shutil
import signal
import stat
import struct
import subprocess
import sys
import time
import zipfile

import publisher_fixtures

CASES = ("signed", "signed-identity", "unsigned-checksum", "wrong-password", "bad-pkcs12", "missing-tool",
         "refused-options", "password-and-timestamp", "interrupted")
PER_STUB = ("signed", "signed-identity", "unsigned-checksum")
FILES = {"readme.txt": b"A signed self-extractor.\n",
         "data/numbers.txt": b"".join(b"%d\n" % i for i in range(3000))}
PASSWORD = publisher_fixtures.PASSWORD
TIMESTAMP = "http://timestamp.invalid/rfc3161"
args = None


def pe_checksum(data):
    """The optional header's CheckSum as the loader computes it: 16-bit words summed
    with the carries folded back in, the field itself counted as zero, plus the length."""
    at = struct.unpack_from("<I", data, 60)[0] + 24 + 64
    words = bytearray(data)
    words[at:at + 4] = bytes(4)
    if len(words) % 2:
        words.append(0)
    total = 0
    for (word,) in struct.iter_unpack("<H", words):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    return ((total & 0xFFFF) + (total >> 16)) + len(data), struct.unpack_from("<I", data, at)[0]


def security_directory(data):
    pe = struct.unpack_from("<I", data, 60)[0]
    plus = struct.unpack_from("<H", data, pe + 24)[0] == 0x20B
    return struct.unpack_from("<II", data, pe + 24 + (112 if plus else 96) + 4 * 8)


def work_path(*names):
    return os.path.join(args.work, *names)


def make_certificate():
    return publisher_fixtures.make_certificate(args.work)


def make_archive():
    archive = work_path("sample.zip")
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in FILES.items():
            z.writestr(name, data)
    return archive


def mksfx(out_folder, *options, env=None):
    os.makedirs(out_folder, exist_ok=True)
    command = [args.mksfx, "--stub", args.stub, "--zip", make_archive(), "--out",
               os.path.join(out_folder, "setup.exe")] + list(options)
    return subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=120, env=env)


def sign_options(p12, password_file=None):
    return ["--sign", p12, "--sign-password-file", password_file or work_path("password.txt")]


def unzip_problems(sfx):
    drive = work_path("drive-" + os.path.basename(os.path.dirname(sfx)))
    shutil.rmtree(drive, ignore_errors=True)
    os.makedirs(drive)
    run = subprocess.run([args.sfxrun, "--answers", "ok", "--drive", "C=" + drive, sfx,
                          "/AUTO C:\\OUT"], stdin=subprocess.DEVNULL, capture_output=True,
                         text=True, timeout=60)
    lines = run.stdout.splitlines()
    problems = []
    if not lines or lines[-1] != "status: %d file(s) unzipped successfully" % len(FILES):
        problems.append("sfxrun: %r %s" % (lines, run.stderr[-500:]))
    for name, data in FILES.items():
        path = os.path.join(drive, "OUT", name)
        if not os.path.isfile(path) or open(path, "rb").read() != data:
            problems.append("sfxrun: %s missing or different" % name)
    with zipfile.ZipFile(sfx) as z:
        if {n: z.read(n) for n in FILES} != FILES:
            problems.append("Python's zipfile reads other contents")
    test = subprocess.run([args.mksfx, "--test", sfx], capture_output=True, text=True)
    if test.returncode != 0:
        problems.append("mksfx --test: %s" % (test.stdout + test.stderr))
    return problems


def checksum_problems(sfx):
    computed, stored = pe_checksum(open(sfx, "rb").read())
    if computed != stored:
        return ["%s: PE checksum %08X, the image sums to %08X" % (sfx, stored, computed)]
    return []


def only(folder, names):
    """The folder holds exactly these names: no temporaries, nothing else."""
    present = sorted(os.listdir(folder))
    return [] if present == sorted(names) else ["%s holds %r, expected %r" % (folder, present,
                                                                               sorted(names))]


def refusal_problems(run, code, words, folder, before=None):
    problems = []
    if run.returncode != code:
        problems.append("exit code %d, expected %d" % (run.returncode, code))
    for word in words:
        if word not in run.stderr:
            problems.append("%r is not in the message %r" % (word, run.stderr))
    expected = ["setup.exe"] if before is not None else []
    problems += only(folder, expected)
    if before is not None and open(os.path.join(folder, "setup.exe"), "rb").read() != before:
        problems.append("the output that was there before was changed")
    return problems


def signed_problems(sfx):
    """The signature verifies, the certificate table ends the file, the checksum is
    right and the file unzips; the folder holds nothing else."""
    problems = only(os.path.dirname(sfx), ["setup.exe"])
    verify = subprocess.run(["osslsigncode", "verify", "-CAfile", work_path("cert.pem"), "-in", sfx],
                            capture_output=True, text=True)
    if verify.returncode != 0 or "Signature verification: ok" not in verify.stdout:
        problems.append("osslsigncode verify: %s" % (verify.stdout + verify.stderr)[-2000:])
    data = open(sfx, "rb").read()
    address, size = security_directory(data)
    if size == 0 or address + size != len(data):
        problems.append("the certificate table (%d, %d) does not end the file" % (address, size))
    return problems + checksum_problems(sfx) + unzip_problems(sfx)


def case_signed():
    p12 = make_certificate()
    out = work_path("signed")
    run = mksfx(out, *sign_options(p12))
    if run.returncode != 0:
        return ["mksfx --sign failed: " + run.stderr]
    return signed_problems(os.path.join(out, "setup.exe"))


def case_signed_identity():
    p12 = make_certificate()
    icon = publisher_fixtures.solid_icon(work_path("product.ico"), (230, 30, 160))
    out = work_path("identity")
    run = mksfx(out, "--icon", icon, "--version-info", "ProductName=Signed Example",
                "--version-info", "FileVersion=3.1.4", "--elevation", "requireAdministrator",
                *sign_options(p12))
    if run.returncode != 0:
        return ["mksfx --sign with the identity options failed: " + run.stderr]
    sfx = os.path.join(out, "setup.exe")
    problems = signed_problems(sfx)
    listing = subprocess.run([args.mksfx, "--list", sfx], capture_output=True, text=True).stdout
    for shown in ("16x16, 32x32, 48x48", 'ProductName = "Signed Example"',
                  "fixed file version 3.1.4.0", "requireAdministrator"):
        if shown not in listing:
            problems.append("mksfx --list does not show %r:\n%s" % (shown, listing))
    return problems


def case_unsigned_checksum():
    out = work_path("unsigned")
    run = mksfx(out)
    if run.returncode != 0:
        return ["mksfx failed: " + run.stderr]
    return checksum_problems(os.path.join(out, "setup.exe"))


def case_wrong_password():
    p12 = make_certificate()
    with open(work_path("wrong.txt"), "w") as f:
        f.write("not the password\n")
    problems = []
    # Nothing there before: nothing there after.
    out = work_path("wrong-new")
    problems += refusal_problems(mksfx(out, *sign_options(p12, work_path("wrong.txt"))), 1,
                                 ["signing with", "Wrong password"], out)
    # Something there before: left as it was.
    out = work_path("wrong-old")
    os.makedirs(out)
    with open(os.path.join(out, "setup.exe"), "wb") as f:
        f.write(b"the previous build")
    problems += refusal_problems(mksfx(out, *sign_options(p12, work_path("wrong.txt"))), 1,
                                 ["Wrong password"], out, b"the previous build")
    return problems


def case_bad_pkcs12():
    make_certificate()
    bad = work_path("bad.p12")
    with open(bad, "wb") as f:
        f.write(b"this is no PKCS#12 file\n" * 10)
    out = work_path("bad")
    problems = refusal_problems(mksfx(out, *sign_options(bad)), 1, ["signing with " + bad], out)
    missing = work_path("missing.p12")
    problems += refusal_problems(mksfx(out, *sign_options(missing)), 1,
                                 [missing, "No such file"], out)
    return problems


def case_missing_tool():
    p12 = make_certificate()
    empty = work_path("empty-bin")
    os.makedirs(empty)
    out = work_path("notool")
    run = mksfx(out, *sign_options(p12), env=dict(os.environ, PATH=empty))
    return refusal_problems(run, 1, ["osslsigncode", "not on PATH"], out)


def case_refused_options():
    p12 = make_certificate()
    out = work_path("refused")
    problems = []
    for options, words in (
            (sign_options(p12) + ["--no-crc-after-headers"], ["--no-crc-after-headers"]),
            (sign_options(p12) + ["--clear-flags", "800"], ["--no-crc-after-headers"]),
            (sign_options(p12) + ["--spanned", "--exe-volumes"], ["--exe-volumes"]),
            (["--sign", p12], ["--sign-password-file"]),
            (["--timestamp", TIMESTAMP], ["--timestamp goes with --sign"])):
        problems += refusal_problems(mksfx(out, *options), 2, words, out)
    # With no stub CRC at all, the headers are nobody's business: signing is fine.
    run = mksfx(out, *sign_options(p12), "--no-crc-after-headers", "--no-crc")
    if run.returncode != 0:
        problems.append("--no-crc --no-crc-after-headers --sign: " + run.stderr)
    return problems


# Records its arguments and standard input, then runs the real tool without "-ts URL"
# (no network here) or, with STAND_IN_HANG, makes a partial output and waits.
STAND_IN = r'''#!/usr/bin/env python3
import os, subprocess, sys, time
record = os.environ["STAND_IN_RECORD"]
given = sys.stdin.buffer.read()
with open(record + ".args", "w") as f:
    f.write("\n".join(sys.argv[1:]) + "\n")
with open(record + ".stdin", "wb") as f:
    f.write(given)
arguments = sys.argv[1:]
if "-ts" in arguments:
    at = arguments.index("-ts")
    del arguments[at:at + 2]
if os.environ.get("STAND_IN_HANG"):
    with open(arguments[arguments.index("-out") + 1], "wb") as f:
        f.write(b"half")
    with open(record + ".pid", "w") as f:
        f.write(str(os.getpid()))
    time.sleep(120)
    sys.exit(9)
sys.exit(subprocess.run([os.environ["STAND_IN_REAL"]] + arguments, input=given).returncode)
'''


def stand_in_env(**more):
    folder = work_path("stand-in")
    os.makedirs(folder, exist_ok=True)
    tool = os.path.join(folder, "osslsigncode")
    with open(tool, "w") as f:
        f.write(STAND_IN)
    os.chmod(tool, os.stat(tool).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
    env = dict(os.environ, PATH=folder + os.pathsep + os.environ["PATH"],
               STAND_IN_RECORD=work_path("record"), STAND_IN_REAL=shutil.which("osslsigncode"))
    env.update(more)
    return env


def case_password_and_timestamp():
    p12 = make_certificate()
    out = work_path("stamped")
    run = mksfx(out, *sign_options(p12), "--timestamp", TIMESTAMP, env=stand_in_env())
    if run.returncode != 0:
        return ["mksfx --sign --timestamp: " + run.stderr]
    problems = only(out, ["setup.exe"])
    arguments = open(work_path("record.args")).read().splitlines()
    given = open(work_path("record.stdin"), "rb").read()
    if any(PASSWORD in a for a in arguments):
        problems.append("the password is in the arguments: %r" % arguments)
    if given != (PASSWORD + "\n").encode():
        problems.append("standard input %r, expected the password" % given)
    for pair in (["-readpass", "-"], ["-ts", TIMESTAMP], ["-h", "sha256"], ["-pkcs12", p12]):
        at = [i for i in range(len(arguments) - 1) if arguments[i:i + 2] == pair]
        if not at:
            problems.append("%r is not in the arguments %r" % (pair, arguments))
    verify = subprocess.run(["osslsigncode", "verify", "-CAfile", work_path("cert.pem"), "-in",
                             os.path.join(out, "setup.exe")], capture_output=True, text=True)
    if verify.returncode != 0:
        problems.append("osslsigncode verify: %s" % verify.stdout[-1000:])
    return problems


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A child that has ended but is not reaped yet is no longer running.
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(")")[-1].split()[0] != "Z"
    except OSError:
        return False


def case_interrupted():
    p12 = make_certificate()
    out = work_path("interrupted")
    os.makedirs(out)
    command = [args.mksfx, "--stub", args.stub, "--zip", make_archive(), "--out",
               os.path.join(out, "setup.exe")] + sign_options(p12)
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, env=stand_in_env(STAND_IN_HANG="1"))
    pid_file = work_path("record.pid")
    deadline = time.monotonic() + 60
    while not os.path.exists(pid_file) or not open(pid_file).read():
        if process.poll() is not None or time.monotonic() > deadline:
            process.kill()
            return ["the stand-in never started: %r" % (process.communicate(),)]
        time.sleep(0.05)
    tool = int(open(pid_file).read())
    process.send_signal(signal.SIGTERM)
    process.communicate(timeout=60)
    problems = []
    if process.returncode != -signal.SIGTERM:
        problems.append("mksfx ended with %d, not by SIGTERM" % process.returncode)
    if alive(tool):
        os.kill(tool, signal.SIGKILL)
        problems.append("the signing tool still ran")
    return problems + only(out, [])


def main():
    global args
    parser = argparse.ArgumentParser()
    parser.add_argument("case", nargs="?")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--per-stub", action="store_true")
    for option in ("--stub", "--mksfx", "--sfxrun", "--work"):
        parser.add_argument(option)
    args = parser.parse_args()
    if args.list:
        print("\n".join(PER_STUB if args.per_stub else CASES))
        return 0
    if args.case not in CASES:
        print("failed: unknown case %r" % args.case)
        return 1
    for path in (args.stub, args.mksfx, args.sfxrun):
        if not path or not os.path.isfile(path):
            print("failed: %s is missing (make build)" % path)
            return 1
    for tool in ("osslsigncode", "openssl"):
        if not shutil.which(tool):
            print("failed: %s is not installed (scripts/install-deps.sh)" % tool)
            return 1
    args.work = os.path.abspath(os.path.join(args.work, args.case))
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    problems = globals()["case_" + args.case.replace("-", "_")]()
    for p in problems:
        print("problem: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
