#!/usr/bin/env python3
"""Makes the archives and damaged stubs the mksfx tests need, at test time.

  make_fixture.py KIND OUT [DIR]       an archive of KIND (DIR: the files to store)
  make_fixture.py KIND OUT STUB        for the stub-* kinds: a damaged copy of STUB
"""
import io
import os
import struct
import sys
import zipfile
import zlib


def tree_entries(folder):
    for root, dirs, files in sorted(os.walk(folder)):
        dirs.sort()
        rel = os.path.relpath(root, os.path.dirname(folder))
        yield rel + "/", None
        for name in sorted(files):
            yield rel + "/" + name, os.path.join(root, name)


def python_zip(out, folder):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, path in tree_entries(folder):
            if path is None:
                z.writestr(zipfile.ZipInfo(name), b"")
            else:
                z.write(path, name)


class Unseekable(io.RawIOBase):
    """A sink without tell/seek: zipfile then writes data descriptors."""

    def __init__(self, target):
        self.target = target

    def writable(self):
        return True

    def write(self, b):
        return self.target.write(b)


def streamed_zip(out, folder):
    with open(out, "wb") as f, zipfile.ZipFile(Unseekable(f), "w", zipfile.ZIP_DEFLATED) as z:
        for name, path in tree_entries(folder):
            if path is not None:
                with open(path, "rb") as src, z.open(name, "w") as dst:
                    dst.write(src.read())


def hand_zip(entries):
    """Stored entries from dicts: name, data, and optionally local_name, flags,
    descriptor (the bytes after the data), uncompressed (size field), zip64 (a
    Zip64 field for both headers, whose sizes then hold the marker)."""
    out, central = bytearray(), bytearray()
    for e in entries:
        name, data = e["name"].encode(), e["data"]
        local_name = e.get("local_name", e["name"]).encode()
        crc, flags = zlib.crc32(data), e.get("flags", 0)
        usize, csize = e.get("uncompressed", len(data)), len(data)
        extra = e.get("zip64", b"")
        if extra:
            usize = csize = 0xFFFFFFFF
        offset = len(out)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, 0, 0, 0x21, crc, csize,
                           usize, len(local_name), len(extra)) + local_name + extra + data
        out += e.get("descriptor", b"")
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, flags, 0, 0, 0x21, crc,
                               csize, usize, len(name), len(extra), 0, 0, 0, 0, offset)
        central += name + extra
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central),
                      len(out), 0)
    return bytes(out + central + end)


def zip64_many_entries():
    """A Zip64 end record (and locator) that counts 70,000 entries."""
    plain = hand_zip(single("a.txt"))
    body, (size, offset) = plain[:-22], struct.unpack_from("<II", plain, len(plain) - 10)
    zip64_end = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, 70000, 70000, size,
                            offset)
    locator = struct.pack("<IIQI", 0x07064B50, 0, len(body), 1)
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, size, offset, 0)
    return body + zip64_end + locator + end


def single(name, **rest):
    return [dict(name=name, data=b"payload", **rest)]


HAND_MADE = {
    "local-name-201": single("n" * 200, local_name="n" * 201),
    "local-name-differs": single("right.txt", local_name="wrong.txt"),
    "descriptor-unsigned": single("d.txt", flags=8,
                                  descriptor=struct.pack("<III", zlib.crc32(b"payload"), 7, 7)),
    "directory-with-data": single("dir/"),
    # Zip64 fields that say 5 GiB: the entry needs Zip64 in earnest
    "zip64-huge-entry": single("big.bin", zip64=struct.pack("<HHQQ", 1, 16, 5 << 30, 7)),
    # bytes between the entry's data and the central directory, which the stub's walk
    # would take for a record
    "gap-before-central": single("a.txt", descriptor=b"junk"),
}


def python_kind(kind, out):
    method = {"bzip2": zipfile.ZIP_BZIP2, "lzma": zipfile.ZIP_LZMA}.get(kind, zipfile.ZIP_DEFLATED)
    with zipfile.ZipFile(out, "w", method) as z:
        if kind == "empty":
            return
        name = {"name200": "a" * 200, "name201": "b" * 201}.get(kind, "data.txt")
        z.writestr(name, b"compressible text " * 100)


def damaged_stub(kind, out, stub):
    data = bytearray(open(stub, "rb").read())
    pe = struct.unpack_from("<I", data, 60)[0]
    optional = pe + 24
    sections = struct.unpack_from("<H", data, pe + 6)[0]
    table_end = optional + struct.unpack_from("<H", data, pe + 20)[0] + 40 * sections
    if kind == "stub-no-room":
        struct.pack_into("<I", data, optional + 60, table_end)
    elif kind == "stub-raw-data-early":
        struct.pack_into("<I", data, table_end - 40 + 20, table_end + 8)
    elif kind == "stub-signed":
        directories = 112 if struct.unpack_from("<H", data, optional)[0] == 0x20B else 96
        struct.pack_into("<II", data, optional + directories + 8 * 4, len(data), 8)
    elif kind == "stub-no-record":
        at = data.find(bytes([0x52, 0x51, 0x58, 0x01, 0x73, 0x66, 0x78, 0x02]))
        data[at] ^= 0xFF
    elif kind == "stub-other-magic":
        struct.pack_into("<H", data, optional, 0x107)  # a ROM image
    elif kind == "stub-crossed-magic":  # the other format's magic for this machine
        magic = struct.unpack_from("<H", data, optional)[0]
        struct.pack_into("<H", data, optional, 0x10B if magic == 0x20B else 0x20B)
    elif kind == "stub-arm64":
        struct.pack_into("<H", data, pe + 4, 0xAA64)
    elif kind == "stub-dll":
        characteristics = struct.unpack_from("<H", data, pe + 22)[0]
        struct.pack_into("<H", data, pe + 22, characteristics | 0x2000)
    open(out, "wb").write(data)


def main():
    kind, out = sys.argv[1], sys.argv[2]
    if kind.startswith("stub-"):
        damaged_stub(kind, out, sys.argv[3])
    elif kind == "python":
        python_zip(out, sys.argv[3])
    elif kind == "streamed":
        streamed_zip(out, sys.argv[3])
    elif kind == "zip64-many-entries":
        open(out, "wb").write(zip64_many_entries())
    elif kind in HAND_MADE:
        open(out, "wb").write(hand_zip(HAND_MADE[kind]))
    else:
        python_kind(kind, out)


if __name__ == "__main__":
    main()
