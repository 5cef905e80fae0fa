#!/usr/bin/env python3
"""Test helper for the mksfx tests, independent of mksfx's own code.

  sfx_facts.py facts FILE          the record's fields and the stub CRC recomputed
                                   with zlib, one "name value" line each
  sfx_facts.py compare IN OUT [PW] every entry of IN reads the same from OUT, and
                                   every local header of OUT carries the central
                                   CRC and sizes (the stub reads local headers)
  sfx_facts.py extracted IN DIR [PW] every file entry of IN lies in DIR, same bytes
  sfx_facts.py opens SFX [IN] [PW]   Python reads SFX without a warning: every entry
                                   but AES ones (which it cannot decrypt) tests
                                   sound, and the archive comment is IN's
"""
import os
import struct
import sys
import warnings
import zipfile
import zlib

SIGNATURE = bytes([0x52, 0x51, 0x58, 0x01, 0x73, 0x66, 0x78, 0x02])
FIELDS = ["stubCrc", "archiveOffset", "textBlockOffset", "endRecordOffset", "totalSize", "flags"]


def facts(path):
    data = open(path, "rb").read()
    at = data.find(SIGNATURE)
    if at < 0:
        sys.exit("no record")
    values = dict(zip(FIELDS, struct.unpack_from("<6I", data, at + 8)))
    values["completionMark"], values["reserved44"] = struct.unpack_from("<HH", data, at + 42)
    values["languageBlockOffset"] = struct.unpack_from("<I", data, at + 32)[0]
    values["reservedZero"] = int(data[at + 36:at + 42] == bytes(6) and data[at + 46:at + 54] == bytes(8))
    values["expectedEntryPoint"] = struct.unpack_from("<I", data, at + 54)[0]
    pe = struct.unpack_from("<I", data, 60)[0]
    values["entryPoint"] = struct.unpack_from("<I", data, pe + 24 + 16)[0]
    values["checksum"] = struct.unpack_from("<I", data, pe + 24 + 64)[0]
    headers = 264 if struct.unpack_from("<H", data, pe + 24)[0] == 0x20B else 248  # PE32+ : PE32
    start = pe + headers if values["flags"] & 0x800 else 0
    region = bytearray(data[:values["archiveOffset"]])
    region[at + 8:at + 12] = bytes(4)
    values["regionCrc"] = zlib.crc32(bytes(region[start:]))
    values["recordOffset"] = at
    values["fileSize"] = len(data)
    end = values["endRecordOffset"]
    values["endRecordSignature"] = int(end > 0 and data[end:end + 4] == b"PK\x05\x06")
    # where the archive ends: behind the end record's comment
    values["archiveEnd"] = end + 22 + struct.unpack_from("<H", data, end + 20)[0] if end else 0
    block_end = values["archiveOffset"] if values["textBlockOffset"] else values["textBlockOffset"]
    values["textBlock"] = data[values["textBlockOffset"]:block_end].hex() or "-"
    values["archiveHead"] = data[values["archiveOffset"]:values["archiveOffset"] + 4].hex() or "-"
    for name, value in values.items():
        print(name, value)


def compare(original, built, password=None):
    with zipfile.ZipFile(original) as a, zipfile.ZipFile(built) as b:
        for z in (a, b):
            if password:
                z.setpassword(password.encode())
        if b.testzip() is not None:
            sys.exit("testzip failed")
        if [i.filename for i in a.infolist()] != [i.filename for i in b.infolist()]:
            sys.exit("names differ")
        raw = open(built, "rb").read()
        for info in b.infolist():
            if a.read(info.filename) != b.read(info.filename):
                sys.exit("contents of %s differ" % info.filename)
            local = struct.unpack_from("<III", raw, info.header_offset + 14)
            if local != (info.CRC, info.compress_size, info.file_size):
                sys.exit("local header of %s is incomplete" % info.filename)
        print("same", len(b.infolist()))


def extracted(original, folder, password=None):
    with zipfile.ZipFile(original) as a:
        if password:
            a.setpassword(password.encode())
        files = [i for i in a.infolist() if not i.is_dir()]
        for info in files:
            path = os.path.join(folder, info.filename)
            if not os.path.isfile(path) or open(path, "rb").read() != a.read(info):
                sys.exit("%s is missing or differs" % info.filename)
        print("extracted", len(files))


def opens(built, original="-", password=None):
    warnings.simplefilter("error")
    with zipfile.ZipFile(built) as b:
        if password:
            b.setpassword(password.encode())
        for info in b.infolist():
            if info.compress_type != 99:
                with b.open(info) as f:
                    f.read()
        if original != "-":
            with zipfile.ZipFile(original) as a:
                if a.comment != b.comment:
                    sys.exit("comment %r, not %r" % (b.comment, a.comment))
        print("opens", len(b.infolist()))


if __name__ == "__main__":
    {"facts": facts, "compare": compare, "extracted": extracted,
     "opens": opens}[sys.argv[1]](*sys.argv[2:])
