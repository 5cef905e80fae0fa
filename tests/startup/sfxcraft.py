#!/usr/bin/env python3
"""Crafts self-extractor files for the start-up tests, including broken ones that
mksfx refuses to make: record fields changed (and the stub CRC recomputed, so that
only the intended fault is left), bytes of the PE headers or the text block
flipped, the CRC left stale on purpose.

  sfxcraft.py show FILE                        the record's fields and offsets
  sfxcraft.py patch FILE [FIELD=VALUE...] [flip=OFFSET...] [--keep-crc]
                                                 changes FILE in place; VALUE and
                                                 OFFSET may be hexadecimal (0x...)

The record starts at the first occurrence of its eight signature bytes; the stub
CRC is zlib's CRC-32 over [stubCrcStart, archiveOffset) with the stubCrc field
taken as zero.
"""
import struct
import sys
import zlib

SIGNATURE = bytes([0x52, 0x51, 0x58, 0x01, 0x73, 0x66, 0x78, 0x02])
# name: (offset in the record, struct format)
FIELDS = {
    "stubCrc": (8, "<I"),
    "archiveOffset": (12, "<I"),
    "textBlockOffset": (16, "<I"),
    "endRecordOffset": (20, "<I"),
    "totalSize": (24, "<I"),
    "flags": (28, "<I"),
    "completionMark": (42, "<H"),
    "expectedEntryPoint": (54, "<I"),
}
SFXF_CAPTION = 0x10
SFXF_CRC_AFTER_HEADERS = 0x800
SFXF_SPANNED = 0x1000
SFXF_PROMPT_ASK = 0x80000
SFXF_PROMPT_OKCANCEL = 0x100000
# PE signature, file header and optional header: PE32, PE32+
PE_HEADERS_SIZE = {0x10B: 248, 0x20B: 264}


class SfxFile:
    def __init__(self, data):
        self.data = bytearray(data)
        self.record = self.data.find(SIGNATURE)
        if self.record < 0:
            raise ValueError("no configuration record")

    @classmethod
    def load(cls, path):
        with open(path, "rb") as f:
            return cls(f.read())

    def save(self, path):
        with open(path, "wb") as f:
            f.write(self.data)

    def __getitem__(self, field):
        offset, form = FIELDS[field]
        return struct.unpack_from(form, self.data, self.record + offset)[0]

    def __setitem__(self, field, value):
        offset, form = FIELDS[field]
        struct.pack_into(form, self.data, self.record + offset, value)

    @property
    def pe_header(self):
        return struct.unpack_from("<I", self.data, 60)[0]

    @property
    def section_table(self):
        magic = struct.unpack_from("<H", self.data, self.pe_header + 24)[0]
        return self.pe_header + PE_HEADERS_SIZE.get(magic, 248)

    @property
    def pe_checksum(self):
        return self.pe_header + 24 + 64

    def stub_crc(self):
        start = self.section_table if self["flags"] & SFXF_CRC_AFTER_HEADERS else 0
        region = bytearray(self.data[: self["archiveOffset"]])
        region[self.record + 8 : self.record + 12] = bytes(4)
        return zlib.crc32(bytes(region[start:]))

    def restamp(self):
        """Recomputes stubCrc unless it is 0 (0 means: not checked)."""
        if self["stubCrc"]:
            self["stubCrc"] = self.stub_crc()

    def flip(self, offset):
        self.data[offset] ^= 0xFF


def number(text):
    return int(text, 0)


def main(argv):
    if len(argv) < 3 or argv[1] not in ("show", "patch"):
        sys.exit(__doc__)
    sfx = SfxFile.load(argv[2])
    if argv[1] == "show":
        for field in FIELDS:
            print(field, hex(sfx[field]))
        print("recordOffset", hex(sfx.record))
        print("sectionTable", hex(sfx.section_table))
        print("computedStubCrc", hex(sfx.stub_crc()))
        return
    keep_crc = "--keep-crc" in argv[3:]
    flips = []
    for change in (a for a in argv[3:] if a != "--keep-crc"):
        name, _, value = change.partition("=")
        if name == "flip":
            flips.append(number(value))
        elif name in FIELDS:
            sfx[name] = number(value)
        else:
            sys.exit("unknown field %s" % name)
    if not keep_crc:
        sfx.restamp()
    for offset in flips:
        sfx.flip(offset)
    sfx.save(argv[2])


if __name__ == "__main__":
    main(sys.argv)
