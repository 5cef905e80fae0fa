#!/usr/bin/env python3
"""Makes the archives and damaged stubs the mksfx tests need, at test time.

  make_fixture.py KIND OUT [DIR]       an archive of KIND (DIR: the files to store)
  make_fixture.py KIND OUT STUB        for the stub-* kinds: a damaged copy of STUB
  make_fixture.py cut IN WHERE OUT     IN cut short: inside its central directory
                                       (central), or inside the data (data) or the
                                       local header (header) of its last entry with data
  make_fixture.py alter IN OUT NAME CHANGE[,CHANGE] [PASSWORD]
                                       IN (a ZIP or a self-extractor) as a plain ZIP
                                       whose entry NAME is changed: "none", "shorter" (its
                                       stored data loses its last 2 bytes, an AES
                                       entry's code is made anew), "declared+1",
                                       "declared-1" (its uncompressed size), "ae1=FILE"
                                       (an AES entry of the first vendor version, with
                                       FILE's CRC-32)
  make_fixture.py declare IN NAME SIZE  IN (a ZIP or a self-extractor) changed in place:
                                       entry NAME declares SIZE uncompressed bytes in its
                                       local header and its central record
  make_fixture.py hidden-METHOD OUT    a.txt (METHOD: deflate, lzma or xz) whose stream
                                       ends before its data does: the rest holds the local
                                       header and data of hidden.txt, which no central
                                       record names; then b.txt
"""
import hashlib
import hmac
import io
import lzma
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
    Zip64 field for both headers, whose sizes then hold the marker), method and
    plain (the bytes the data decodes to, for the CRC and the size field)."""
    out, central = bytearray(), bytearray()
    for e in entries:
        name, data = e["name"].encode(), e["data"]
        local_name = e.get("local_name", e["name"]).encode()
        plain, method = e.get("plain", data), e.get("method", 0)
        crc, flags = zlib.crc32(plain), e.get("flags", 0)
        usize, csize = e.get("uncompressed", len(plain)), len(data)
        extra = e.get("zip64", b"")
        if extra:
            usize = csize = 0xFFFFFFFF
        offset = len(out)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, method, 0, 0x21, crc, csize,
                           usize, len(local_name), len(extra)) + local_name + extra + data
        out += e.get("descriptor", b"")
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, flags, method, 0, 0x21, crc,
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
    # data that the sizes say is none, which the stub steps over
    "directory-declaring-nothing": single("dir/", uncompressed=0),
    # Zip64 fields that say 5 GiB: the entry needs Zip64 in earnest
    "zip64-huge-entry": single("big.bin", zip64=struct.pack("<HHQQ", 1, 16, 5 << 30, 7)),
    # bytes between the entry's data and the central directory, which the stub's walk
    # would take for a record
    "gap-before-central": single("a.txt", descriptor=b"junk"),
}


def compressed(method, plain):
    """plain as the data of a ZIP entry of method (8, 14 or 95) and its flags."""
    if method == 95:
        return lzma.compress(plain, format=lzma.FORMAT_XZ, check=lzma.CHECK_CRC32), 0
    kind = zipfile.ZIP_DEFLATED if method == 8 else zipfile.ZIP_LZMA
    made = io.BytesIO()
    with zipfile.ZipFile(made, "w", kind) as z:
        z.writestr("a.txt", plain)
    info = zipfile.ZipFile(made).infolist()[0]
    return data_of(made.getvalue(), info), info.flag_bits


def hidden_data(method):
    """a.txt, whose data goes on behind its stream with a whole entry, then b.txt."""
    plain = b"the real text\n" * 50
    stream, flags = compressed(method, plain)
    hidden = hand_zip(single("hidden.txt"))
    hidden = hidden[:hidden.index(b"PK\x01\x02")]
    return hand_zip([dict(name="a.txt", data=stream + hidden, plain=plain, method=method,
                          flags=flags), dict(name="b.txt", data=b"after\n")])


def declare(path, name, size):
    raw = bytearray(open(path, "rb").read())
    with zipfile.ZipFile(path) as z:
        infos, central = z.infolist(), z.start_dir
    for info in infos:
        names, extras, comments = struct.unpack_from("<HHH", raw, central + 28)
        if info.filename == name:
            struct.pack_into("<I", raw, info.header_offset + 22, int(size))
            struct.pack_into("<I", raw, central + 24, int(size))
        central += 46 + names + extras + comments
    open(path, "wb").write(raw)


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


def data_offset(raw, info):
    names, extras = struct.unpack_from("<HH", raw, info.header_offset + 26)
    return info.header_offset + 30 + names + extras


def data_of(raw, info):
    return raw[data_offset(raw, info):data_offset(raw, info) + info.compress_size]


def cut(source, where, out):
    raw = open(source, "rb").read()
    with zipfile.ZipFile(source) as z:
        last = max((i for i in z.infolist() if i.compress_size), key=lambda i: i.header_offset)
        at = {"central": z.start_dir + 20,
              "data": data_offset(raw, last) + last.compress_size // 2,
              "header": last.header_offset + 15}[where]
    open(out, "wb").write(raw[:at])


def aes_field(extra):
    """The offset of the 0x9901 field's data in extra, or None."""
    at = 0
    while at + 4 <= len(extra):
        kind, size = struct.unpack_from("<HH", extra, at)
        if kind == 0x9901:
            return at + 4
        at += 4 + size
    return None


def shorter(data, extra, password):
    """The stored data without its last 2 bytes; an AES entry's authentication
    code is computed anew over what is left (counter mode: the rest decrypts as
    before)."""
    field = aes_field(extra)
    if field is None:
        return data[:-2]
    strength = extra[field + 4]
    salt_size, key_size = 4 + 4 * strength, 8 + 8 * strength
    head, encrypted = data[:salt_size + 2], data[salt_size + 2:-10][:-2]
    keys = hashlib.pbkdf2_hmac("sha1", password.encode(), data[:salt_size], 1000,
                               2 * key_size + 2)
    return head + encrypted + hmac.new(keys[key_size:2 * key_size], encrypted,
                                       "sha1").digest()[:10]


def alter(source, out, name, changes, password=""):
    raw = open(source, "rb").read()
    with zipfile.ZipFile(source) as z:
        infos = sorted(z.infolist(), key=lambda i: i.header_offset)
        at = z.start_dir
    records = {}  # by the local header offset they hold
    for _ in infos:
        names, extras, comments = struct.unpack_from("<HHH", raw, at + 28)
        record = bytearray(raw[at:at + 46 + names + extras + comments])
        records[struct.unpack_from("<I", record, 42)[0]] = record
        at += len(record)
    end = raw.rindex(b"PK\x05\x06")
    body, central = bytearray(), bytearray()
    for info in infos:
        start = data_offset(raw, info)
        local, record = bytearray(raw[info.header_offset:start]), records[info.header_offset]
        data = raw[start:start + info.compress_size]
        crc, usize = info.CRC, info.file_size
        local_extra = 30 + struct.unpack_from("<H", local, 26)[0]
        central_extra = 46 + struct.unpack_from("<H", record, 28)[0]
        for change in changes.split(",") if info.filename == name else []:
            if change == "shorter":
                data = shorter(data, bytes(local[local_extra:]), password)
            elif change in ("declared+1", "declared-1"):
                usize += 1 if change == "declared+1" else -1
            elif change.startswith("ae1="):
                crc = zlib.crc32(open(change[4:], "rb").read())
                for header, extra in ((local, local_extra), (record, central_extra)):
                    struct.pack_into("<H", header, extra + aes_field(header[extra:]), 1)
            elif change != "none":
                sys.exit("unknown change " + change)
        struct.pack_into("<III", local, 14, crc, len(data), usize)
        struct.pack_into("<III", record, 16, crc, len(data), usize)
        struct.pack_into("<I", record, 42, len(body))
        body += local + data
        if info.flag_bits & 8:
            body += struct.pack("<IIII", 0x08074B50, crc, len(data), usize)
        central += record
    tail = bytearray(raw[end:])
    struct.pack_into("<II", tail, 12, len(central), len(body))
    open(out, "wb").write(bytes(body + central + tail))


def main():
    kind, out = sys.argv[1], sys.argv[2]
    if kind == "cut":
        cut(sys.argv[2], sys.argv[3], sys.argv[4])
    elif kind == "alter":
        alter(*sys.argv[2:])
    elif kind == "declare":
        declare(*sys.argv[2:])
    elif kind.startswith("hidden-"):
        method = {"deflate": 8, "lzma": 14, "xz": 95}[kind[len("hidden-"):]]
        open(out, "wb").write(hidden_data(method))
    elif kind.startswith("stub-"):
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
