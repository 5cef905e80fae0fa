"""What every Wine test needs before it starts, and how it starts Wine for a stub.

A missing build product or host program fails the test rather than skipping it:
`make test` builds and installs all of them, so a gap is a fault of the run. The
PE32 stub runs under 32-bit Wine, natively or through the emulator where the kernel
refuses 32-bit programs (`wine-env.sh probe` says which); its one skip is
SFX_WINE_NO32=1. A PE32+ stub runs under wine64 in a prefix of its own."""

import os
import shutil
import struct
import subprocess

root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WINE_ENV = os.path.join(root, "scripts", "wine-env.sh")
WINE64_LOADER = "/usr/lib/wine/wine64"


def stub_arch(stub):
    """"64" for a PE32+ image, else "32"."""
    with open(stub, "rb") as f:
        data = f.read(4096)
    pe = struct.unpack_from("<I", data, 60)[0] if len(data) >= 64 else 0
    magic = struct.unpack_from("<H", data, pe + 24)[0] if pe + 26 <= len(data) else 0
    return "64" if magic == 0x20B else "32"


def check(stub, files, programs=()):
    """0 to go on; otherwise prints why and returns the test's exit code: 1 for a
    missing prerequisite or a PE32 stub that can't run, 77 when 32-bit programs are
    switched off."""
    for path in (stub,) + tuple(files):
        if not path or not os.path.isfile(path):
            print("failed: %s is missing (make build)" % path)
            return 1
    arch = stub_arch(stub)
    loader = "wine" if arch == "32" else WINE64_LOADER
    for program in (loader,) + tuple(programs):
        if not shutil.which(program):
            print("failed: %s is not installed (scripts/install-deps.sh)" % program)
            return 1
    if arch == "32":
        probe = subprocess.run([WINE_ENV, "probe"], capture_output=True, text=True)
        if probe.returncode == 3:
            print("skipped: " + probe.stdout.strip())
            return 77
        if probe.returncode != 0:
            print("failed: " + (probe.stdout + probe.stderr).strip())
            return 1
    return 0


def wine_run(stub):
    """The command that runs a Windows program in the stub's kind of prefix."""
    return [WINE_ENV, "--arch", stub_arch(stub), "run"]


def drive_c(stub):
    """Wine's C: drive in the stub's kind of prefix."""
    prefix = subprocess.run([WINE_ENV, "--arch", stub_arch(stub), "prefix"],
                            capture_output=True, text=True, check=True).stdout.strip()
    return os.path.join(prefix, "drive_c")
