#!/usr/bin/env python3
"""Input trees for the mksfx tests of files and folders, made at test time, and
the checks of what comes out, independent of mksfx's own code.

  source_trees.py make KIND DIR        a tree of KIND in DIR (file times: even seconds)
  source_trees.py same SRC DST         DST holds SRC byte for byte: the same folders
                                       and files, each file with SRC's time (to the
                                       two seconds of an MS-DOS time)
  source_trees.py testzip FILE [PW]    Python's zipfile reads every entry of FILE
  source_trees.py times FILE           "name flags YYYY-MM-DD HH:MM:SS" per entry
"""
import os
import random
import sys
import zipfile

TIME = 1700000000  # 2023-11-14, an even second


def write(path, data, when=TIME):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.utime(path, (when, when))


def text(size, seed):
    """Compressible but not trivial: words drawn from a small vocabulary."""
    rng = random.Random(seed)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
             for _ in range(2000)]
    out = bytearray()
    while len(out) < size:
        out += b" ".join(rng.choice(words) for _ in range(12)) + b"\n"
    return bytes(out[:size])


def make(kind, root):
    os.makedirs(root, exist_ok=True)
    rng = random.Random(kind)
    if kind == "empty-folders":
        for folder in ["a/b/c", "a/empty", "z"]:
            os.makedirs(os.path.join(root, folder))
        write(os.path.join(root, "a/b/file.txt"), text(3000, 1))
    elif kind == "deep-paths":
        # "deep-paths/" and the components: 199 bytes of name, one folder level each 10
        name = "/".join(["level%04d" % i for i in range(18)])
        write(os.path.join(root, name, "end.txt"), text(500, 2))
    elif kind == "zero-bytes":
        for name in ["empty", "sub/also-empty", "sub/not-empty.txt"]:
            write(os.path.join(root, name), b"" if "empty" in name and "not" not in name else b"x\n")
    elif kind == "incompressible":
        write(os.path.join(root, "random.bin"), rng.randbytes(300000))
        write(os.path.join(root, "mixed.bin"), rng.randbytes(5000) + text(50000, 3))
    elif kind == "non-ascii":
        for name in ["café.txt", "日本語/ファイル.txt", "Ωmega/straße.txt", "emoji-😀.txt"]:
            write(os.path.join(root, name), text(1000, name) + name.encode())
    elif kind == "large":
        # 100 MB: one megabyte of text a hundred times, each copy numbered (the
        # copies lie too far apart for deflate's window to see the repetition).
        block = text(1000 * 1000, 4)
        write(os.path.join(root, "large.txt"),
              b"".join(b"%03d " % i + block[4:] for i in range(100)))
    elif kind == "medium":
        write(os.path.join(root, "medium.txt"), text(5 * 1000 * 1000, 5))
    elif kind == "mixed":
        for i in range(30):
            write(os.path.join(root, "src/file%02d.c" % i), text(rng.randint(0, 20000), i))
        write(os.path.join(root, "bin/blob.bin"), rng.randbytes(40000))
        os.makedirs(os.path.join(root, "empty"))
    elif kind == "many":
        # Work for several threads whose results must come back in order: many
        # small files, a few large ones between them, empty files and folders.
        corpus = text(2 * 1000 * 1000, 6)
        for i in range(300):
            size = rng.choice([0, rng.randint(1, 300), rng.randint(300, 20000)])
            start = rng.randint(0, len(corpus) - size)
            write(os.path.join(root, "d%02d/f%03d.txt" % (i % 17, i)), corpus[start:start + size])
            if i % 100 == 50:
                write(os.path.join(root, "d%02d/large%03d.txt" % (i % 17, i)), corpus[i:])
                os.makedirs(os.path.join(root, "d%02d/empty%03d" % (i % 17, i)))
        write(os.path.join(root, "d05/noise.bin"), rng.randbytes(1000 * 1000))
    else:
        sys.exit("unknown kind " + kind)
    for folder, dirs, files in os.walk(root):
        os.utime(folder, (TIME, TIME))


def listing(root):
    found = {}
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        found[rel + "/"] = None
        for name in files:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                found[os.path.normpath(os.path.join(rel, name))] = (f.read(),
                                                                    int(os.stat(path).st_mtime))
    return found


def same(src, dst):
    a, b = listing(src), listing(dst)
    if a.keys() != b.keys():
        sys.exit("different entries: only in source %s, only in copy %s"
                 % (sorted(a.keys() - b.keys())[:5], sorted(b.keys() - a.keys())[:5]))
    for name, value in a.items():
        if value is None:
            continue
        if value[0] != b[name][0]:
            sys.exit("%s: different bytes" % name)
        # MS-DOS times count in steps of two seconds (zip rounds odd ones up, mksfx down)
        if abs(value[1] - b[name][1]) > 1:
            sys.exit("%s: time %d, copy %d" % (name, value[1], b[name][1]))
    print("same %d entries" % len(a))


def testzip(path, password=None):
    with zipfile.ZipFile(path) as z:
        if password:
            z.setpassword(password.encode())
        bad = z.testzip()
        if bad:
            sys.exit("bad entry " + bad)
        print("ok %d entries" % len(z.infolist()))


def times(path):
    with zipfile.ZipFile(path) as z:
        for info in z.infolist():
            print("%s %x %04d-%02d-%02d %02d:%02d:%02d" % ((info.filename, info.flag_bits)
                                                            + info.date_time))


if __name__ == "__main__":
    command, args = sys.argv[1], sys.argv[2:]
    {"make": make, "same": same, "testzip": testzip, "times": times}[command](*args)
