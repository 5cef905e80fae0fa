#!/usr/bin/env python3
"""Input trees for the mksfx tests of files and folders, made at test time, and
the checks of what comes out, independent of mksfx's own code.

  source_trees.py make KIND DIR        a tree of KIND in DIR (file times: even seconds)
  source_trees.py same SRC DST         DST holds SRC byte for byte: the same folders
                                       and files, each file with SRC's time (to the
                                       two seconds of an MS-DOS time)
  source_trees.py testzip FILE [PW]    Python's zipfile reads every entry of FILE
  source_trees.py readable FILE DIR [PW]  Python's zipfile gives back the bytes of DIR
                                       from every entry of FILE it can decompress (all
                                       but XZ and AES); "read N, skipped M"
  source_trees.py methods FILE         "name method version-needed flags packed-size
                                       dictionary" per entry, an AES entry with its real
                                       method; the dictionary of plain LZMA entries (whose
                                       header is checked: version 9.20, lc 3 lp 0 pb 2), else 0
  source_trees.py times FILE           "name flags YYYY-MM-DD HH:MM:SS" per entry
"""
import io
import lzma
import os
import random
import struct
import sys
import zipfile
import zlib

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


def machine_code(size, seed, header, call):
    """Code as a branch filter sees it: calls to a few hundred functions, whose
    relative offsets differ at every call site, between other instructions."""
    rng = random.Random(seed)
    targets = [rng.randrange(size) for _ in range(300)]
    others = [rng.randbytes(4) for _ in range(500)]
    out = bytearray(header)
    while len(out) < size:
        out += rng.choice(others)
        if rng.random() < 0.3:
            out += call(rng.choice(targets) - len(out))
    return bytes(out[:size])


def pe_header(machine):
    head = bytearray(0x200)
    head[0:2] = b"MZ"
    struct.pack_into("<I", head, 0x3C, 0x80)
    head[0x80:0x84] = b"PE\0\0"
    struct.pack_into("<H", head, 0x84, machine)
    return bytes(head)


def elf_header(machine):
    head = bytearray(0x40)
    head[0:7] = b"\x7fELF\x02\x01\x01"  # 64-bit, little-endian
    struct.pack_into("<HH", head, 16, 3, machine)
    return bytes(head)


def x86_call(offset):
    return b"\xe8" + struct.pack("<i", offset - 5)  # relative to the next instruction


def arm64_call(offset):
    return struct.pack("<I", 0x94000000 | (offset // 4 & 0x3FFFFFF))  # BL, in words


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
    elif kind == "methods":
        # What --method meets: nothing to compress, text larger than a 64 KiB
        # dictionary, and programs for the x86 and ARM64 branch filters.
        write(os.path.join(root, "empty"), b"")
        write(os.path.join(root, "one"), b"x")
        write(os.path.join(root, "readme.txt"), text(20000, 7))
        write(os.path.join(root, "docs/large.txt"), text(300000, 8))
        write(os.path.join(root, "bin/program.exe"),
              machine_code(200000, 9, pe_header(0x14C), x86_call))
        write(os.path.join(root, "bin/library.so"),
              machine_code(100000, 10, elf_header(183), arm64_call))
        write(os.path.join(root, "bin/noise.bin"), rng.randbytes(5000))
        os.makedirs(os.path.join(root, "empty-folder"))
    elif kind == "blocks":
        # A solid stream of several blocks with a small dictionary (--dictionary
        # 32K: blocks of 512 KiB or more): about 2.4 MB of text, then a program.
        write(os.path.join(root, "docs/a.txt"), text(1200000, 11))
        write(os.path.join(root, "docs/b.txt"), text(1200000, 12))
        write(os.path.join(root, "readme.txt"), text(3000, 13))
        write(os.path.join(root, "bin/program.exe"),
              machine_code(700000, 14, pe_header(0x14C), x86_call))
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


def readable(path, root, password=None):
    read = skipped = 0
    with zipfile.ZipFile(path) as z:
        for info in z.infolist():
            if info.is_dir():
                continue
            if info.compress_type not in (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED,
                                          zipfile.ZIP_LZMA):
                skipped += 1
                continue
            with open(os.path.join(root, "..", info.filename), "rb") as f:
                if z.read(info, password.encode() if password else None) != f.read():
                    sys.exit("%s: different bytes" % info.filename)
            read += 1
    print("read %d, skipped %d" % (read, skipped))


def lzma_dictionary(raw, info):
    """The dictionary size of a plain LZMA entry's header, checked; else 0."""
    if info.compress_type != zipfile.ZIP_LZMA or info.flag_bits & 1:
        return 0
    name_size, extra_size = struct.unpack_from("<HH", raw, info.header_offset + 26)
    at = info.header_offset + 30 + name_size + extra_size
    version, properties_size, lclppb, dictionary = struct.unpack_from("<HHBI", raw, at)
    if version != 0x1409 or properties_size != 5 or lclppb != (2 * 5 + 0) * 9 + 3:
        sys.exit("%s: LZMA header %s" % (info.filename, raw[at:at + 9].hex()))
    return dictionary


def methods(path):
    raw = open(path, "rb").read()
    with zipfile.ZipFile(path) as z:
        for info in z.infolist():
            method, extra, at = info.compress_type, info.extra, 0
            while at + 4 <= len(extra):
                kind, size = struct.unpack_from("<HH", extra, at)
                if kind == 0x9901:
                    method = struct.unpack_from("<H", extra, at + 9)[0]
                at += 4 + size
            print(info.filename, method, info.extract_version, info.flag_bits,
                  info.compress_size, lzma_dictionary(raw, info))


def raw_entry(path, out):
    """The stored bytes of the archive's one entry (a solid archive's stream)."""
    raw = open(path, "rb").read()
    with zipfile.ZipFile(path) as z:
        info, = z.infolist()
    name_size, extra_size = struct.unpack_from("<HH", raw, info.header_offset + 26)
    at = info.header_offset + 30 + name_size + extra_size
    with open(out, "wb") as f:
        f.write(raw[at:at + info.compress_size])


def solid_zip(out, kind):
    """An archive whose one entry (solid.zip, method 95) holds an inner ZIP of
    a.txt and b.txt as one XZ stream, to be made into a self-extractor with the
    solid flag. kind: stored (sound), deflated (b.txt deflated inside), trailing
    (bytes after the inner archive's end), cut (the inner archive's first half),
    not-xz (the inner ZIP stored as it is), lying-10mb and lying-4gb (a.txt's local
    header gives a size far past the inner archive's end)."""
    inner = io.BytesIO()
    with zipfile.ZipFile(inner, "w") as z:
        z.writestr("a.txt", b"alpha\n" * 100)
        z.writestr("b.txt", b"beta\n" * 100,
                   zipfile.ZIP_DEFLATED if kind == "deflated" else zipfile.ZIP_STORED)
    data = inner.getvalue()
    lie = {"lying-10mb": 10 << 20, "lying-4gb": 0xFFFFFFFF}.get(kind)
    if lie:
        data = data[:18] + struct.pack("<I", lie) + data[22:]
    if kind == "trailing":
        data += b"more bytes"
    if kind == "cut":
        data = data[:len(data) // 2]
    packed = data if kind == "not-xz" else lzma.compress(data, format=lzma.FORMAT_XZ,
                                                          check=lzma.CHECK_CRC32)
    with zipfile.ZipFile(out, "w") as z:
        z.writestr("solid.zip", packed)
    raw = bytearray(open(out, "rb").read())
    local = 0
    central = struct.unpack_from("<I", raw, raw.rfind(b"PK\x05\x06") + 16)[0]
    for header, fields in ((local, (8, 14, 22)), (central, (10, 16, 24))):
        method, crc, size = fields
        if kind != "not-xz":
            struct.pack_into("<H", raw, header + method, 95)
        struct.pack_into("<I", raw, header + crc, zlib.crc32(data))
        struct.pack_into("<I", raw, header + size, len(data))
    open(out, "wb").write(raw)


def times(path):
    with zipfile.ZipFile(path) as z:
        for info in z.infolist():
            print("%s %x %04d-%02d-%02d %02d:%02d:%02d" % ((info.filename, info.flag_bits)
                                                            + info.date_time))


if __name__ == "__main__":
    command, args = sys.argv[1], sys.argv[2:]
    {"make": make, "same": same, "testzip": testzip, "readable": readable,
     "methods": methods, "times": times, "raw-entry": raw_entry,
     "solid-zip": solid_zip}[command](*args)
