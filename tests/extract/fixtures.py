#!/usr/bin/env python3
"""Test inputs for the extraction tests, made at test time (nothing binary is kept).

  fixtures.py tree DIR                   a deterministic tree of mixed files, fixed times
  fixtures.py python OUT SRC MODE        Python's zipfile over SRC; MODE stored, deflated,
                                         or deflated-unseekable (written to a pipe-like
                                         stream: bit 3 set, zero sizes in local headers)
  fixtures.py project DIR                archives of the project's own sources in DIR, as
                                         zip -9 (UTC time fields) and 7z -mx=9 write them
                                         (one path a line)
  fixtures.py big DIR MIB                a large deterministic tree of MIB MiB (benchmark)
  fixtures.py ntfs-times OUT FILE...     Python's zipfile of the files with an NTFS times
                                         field (0x000a) in local and central headers
"""

import io
import os
import random
import struct
import subprocess
import sys
import zipfile

TIMES = [
    (2001, 2, 3, 4, 5, 7),  # odd seconds: the MS-DOS time keeps even ones
    (1999, 12, 31, 23, 59, 58),
    (2020, 2, 29, 12, 0, 0),
    (1980, 1, 1, 0, 0, 0),
    (2037, 6, 15, 8, 30, 44),
]


def stamp(path, index):
    import calendar

    t = calendar.timegm(TIMES[index % len(TIMES)])
    os.utime(path, (t, t))


def write(path, data, index):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    stamp(path, index)


def tree(root):
    rng = random.Random(1951)
    text = "".join(f"line {i}: the quick brown fox jumps over the lazy dog\n" for i in range(3000))
    files = {
        "readme.txt": text.encode(),
        "data/random.bin": bytes(rng.getrandbits(8) for _ in range(70000)),
        "data/zeros.bin": bytes(300000),
        "data/empty.txt": b"",
        "docs/deep/er/note.md": b"# note\n" * 40,
        "exact2048.bin": bytes(rng.getrandbits(8) for _ in range(2048)),
        "five000.bin": bytes((i * 7) & 0xFF for i in range(5000)),
        "name with spaces.txt": b"spaces\n",
        "mixed/half.bin": bytes(rng.getrandbits(8) for _ in range(20000)) + bytes(40000),
    }
    for i, (name, data) in enumerate(sorted(files.items())):
        write(os.path.join(root, name), data, i)
    os.makedirs(os.path.join(root, "emptydir"), exist_ok=True)


def big(root, mib):
    """Thousands of files of mixed kinds: text, binary noise, runs, small and large."""
    rng = random.Random(8)
    words = [w.encode() for w in "alpha beta gamma delta epsilon zeta eta theta iota kappa".split()]
    total, index = 0, 0
    goal = mib << 20
    while total < goal:
        kind = index % 5
        folder = f"d{index % 37:02d}/s{index % 11}"
        if kind == 0:
            size = rng.randrange(1000, 100000)
            data = b" ".join(rng.choice(words) for _ in range(size // 6))
        elif kind == 1:
            data = rng.randbytes(rng.randrange(100, 40000))
        elif kind == 2:
            data = bytes([index & 0xFF]) * rng.randrange(1000, 200000)
        elif kind == 3:
            data = rng.randbytes(2000) * rng.randrange(1, 30)
        else:
            data = b"".join(b"%08d,%d\n" % (i, rng.randrange(1 << 30)) for i in range(rng.randrange(10, 8000)))
        write(os.path.join(root, folder, f"f{index:05d}.dat"), data, index)
        total += len(data)
        index += 1


class Unseekable(io.RawIOBase):
    def __init__(self, sink):
        self.sink = sink

    def writable(self):
        return True

    def write(self, b):
        self.sink.write(b)
        return len(b)


def python_zip(out, src, mode):
    method = zipfile.ZIP_STORED if mode == "stored" else zipfile.ZIP_DEFLATED
    with open(out, "wb") as f:
        target = Unseekable(f) if mode.endswith("unseekable") else f
        with zipfile.ZipFile(target, "w", method) as z:
            for folder, dirs, names in sorted(os.walk(src)):
                dirs.sort()
                relative = os.path.relpath(folder, src)
                if relative != "." and not names and not dirs:
                    z.write(folder, relative + "/")
                for name in sorted(names):
                    path = os.path.join(folder, name)
                    z.write(path, os.path.relpath(path, src))


def ntfs_times(out, names):
    """Each file's modification, access and creation time to 100 ns, as the
    field's tag 1 holds them."""
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name in names:
            st = os.stat(name)
            steps = st.st_mtime_ns // 100 + 116444736000000000
            info = zipfile.ZipInfo.from_file(name)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.extra = struct.pack("<HHIHHQQQ", 0x000A, 32, 0, 1, 24, steps, steps, steps)
            with open(name, "rb") as f:
                z.writestr(info, f.read())


# Real files of every size in nested folders, with their checkout's times: the
# inputs of the tests that want an archive as archivers make them, the same on
# every machine that holds the project and the packages make deps installs.
PROJECT_FOLDERS = ["extract", "inflate", "installer", "pipeline", "platform", "resources",
                   "startup", "tools", "ui"]


def project(out_dir):
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    os.makedirs(out_dir, exist_ok=True)
    makers = {"project-zip.zip": ["zip", "-q", "-9", "-r"],
              "project-7z.zip": ["7z", "a", "-bd", "-tzip", "-mx=9"]}
    for name, command in makers.items():
        out = os.path.join(os.path.abspath(out_dir), name)
        if os.path.exists(out):
            os.remove(out)
        subprocess.run(command + [out] + PROJECT_FOLDERS, cwd=root, check=True,
                       stdout=subprocess.DEVNULL)
        print(out)


def main(argv):
    if len(argv) >= 2 and argv[0] == "tree":
        tree(argv[1])
    elif len(argv) == 4 and argv[0] == "python":
        python_zip(argv[1], argv[2], argv[3])
    elif len(argv) == 2 and argv[0] == "project":
        project(argv[1])
    elif len(argv) >= 3 and argv[0] == "ntfs-times":
        ntfs_times(argv[1], argv[2:])
    elif len(argv) == 3 and argv[0] == "big":
        big(argv[1], int(argv[2]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
