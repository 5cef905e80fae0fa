#!/usr/bin/python3
"""Test helper for the identity tests: what Python's pefile reads from a
self-extractor's resources, independent of mksfx's own code. It runs under the
system's Python, for which python3-pefile is installed.

  resource_facts.py version EXE      "checksum ok|bad", the version resource's
                                     language, string tables, strings, translation
                                     and fixed versions, one fact a line
  resource_facts.py icons ICO EXE    "same N" when the first icon group of EXE lists
                                     exactly the images of ICO, byte for byte, with
                                     their directory fields, in their order
  resource_facts.py unmovable IN OUT a copy of the stub whose base relocation data
                                     directory is empty: its .reloc section behind
                                     the resources then has nothing that lets it move
"""
import struct
import sys

import pefile

RT_ICON, RT_GROUP_ICON, RT_VERSION = 3, 14, 16


def dotted(high, low):
    return "%d.%d.%d.%d" % (high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF)


def leaves(pe, type_id):
    """(name id, language id, bytes) of every resource of a type, in tree order."""
    found = []
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if t.id != type_id:
            continue
        for name in t.directory.entries:
            for language in name.directory.entries:
                d = language.data.struct
                found.append((name.id, language.id, pe.get_data(d.OffsetToData, d.Size)))
    return found


def version(path):
    # A full parse can leave pefile's own copy of the bytes changed (strings with
    # surrogate pairs), so the checksum is taken from a bare one.
    print("checksum", "ok" if pefile.PE(path, fast_load=True).verify_checksum() else "bad")
    pe = pefile.PE(path)
    for name, language, _ in leaves(pe, RT_VERSION):
        print("resource", name, language)
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            if entry.Key == b"StringFileInfo":
                for table in entry.StringTable:
                    print("table", table.LangID.decode())
                    for key, value in table.entries.items():
                        print("string %s=%s" % (key.decode(), value.decode()))
            if entry.Key == b"VarFileInfo":
                for var in entry.Var:
                    for key, value in var.entry.items():
                        print("var", key.decode(), value)
    for fixed in getattr(pe, "VS_FIXEDFILEINFO", []):
        print("signature 0x%08x" % fixed.Signature)
        print("fixed-file", dotted(fixed.FileVersionMS, fixed.FileVersionLS))
        print("fixed-product", dotted(fixed.ProductVersionMS, fixed.ProductVersionLS))


def icons(ico, path):
    data = open(ico, "rb").read()
    count = struct.unpack_from("<H", data, 4)[0]
    wanted = []
    for i in range(count):
        fields = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        wanted.append((fields[:6], data[fields[7]:fields[7] + fields[6]]))
    pe = pefile.PE(path)
    groups = leaves(pe, RT_GROUP_ICON)
    if not groups:
        sys.exit("no icon group")
    group = groups[0][2]
    images = {name: blob for name, _, blob in leaves(pe, RT_ICON)}
    got = []
    for i in range(struct.unpack_from("<H", group, 4)[0]):
        fields = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        if fields[7] not in images:
            sys.exit("group entry %d names icon %d, which is missing" % (i, fields[7]))
        if fields[6] != len(images[fields[7]]):
            sys.exit("group entry %d gives %d bytes, the icon has %d" %
                     (i, fields[6], len(images[fields[7]])))
        got.append((fields[:6], images[fields[7]]))
    if got != wanted:
        sys.exit("the group's images differ from the icon file's: %r vs %r" %
                 ([g[0] for g in got], [w[0] for w in wanted]))
    print("same", len(got))


def unmovable(source, target):
    data = bytearray(open(source, "rb").read())
    pe = struct.unpack_from("<I", data, 60)[0]
    optional = pe + 24
    directories = optional + (112 if struct.unpack_from("<H", data, optional)[0] == 0x20B else 96)
    struct.pack_into("<II", data, directories + 8 * 5, 0, 0)
    open(target, "wb").write(data)


if __name__ == "__main__":
    {"version": version, "icons": icons, "unmovable": unmovable}[sys.argv[1]](*sys.argv[2:])
