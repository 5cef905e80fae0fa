#!/usr/bin/env python3
"""Properties of the stub as built that no run of it would show:

- it is a GUI program (subsystem 2) of one of the two kinds: PE32 for i386, or
  PE32+ for x86-64;
- it imports only from KERNEL32, USER32, GDI32 and ADVAPI32 (case-insensitive),
  in its import table and in any delay-load table;
- none of the five ZIP record signatures appears anywhere in the file, so that a
  ZIP reader never mistakes the stub's bytes for archive records;
- it carries an application manifest (resource type 24, id 1) that parses as XML
  and asks for no elevation (asInvoker), names supported systems and declares
  the program DPI-aware;
- it is at most 61440 bytes (PE32) or 69632 bytes (PE32+).

  stub_properties.py STUB.EXE            checks the stub, prints its size and imports
  stub_properties.py --control STUB.EXE  checks that doctored copies of it fail
"""
import struct
import sys
import xml.etree.ElementTree as ElementTree

ALLOWED_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll"}
ZIP_SIGNATURES = [bytes([0x50, 0x4B, a, b]) for a, b in
                  ((0x03, 0x04), (0x01, 0x02), (0x05, 0x06), (0x07, 0x08), (0x30, 0x30))]
# optional header magic: (machine, size limit, where NumberOfRvaAndSizes stands)
KINDS = {0x10B: (0x14C, 61440, 92), 0x20B: (0x8664, 69632, 108)}
IMPORT_DIRECTORY, RESOURCE_DIRECTORY, DELAY_IMPORT_DIRECTORY = 1, 2, 13
RT_MANIFEST = 24


class Pe:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("no MZ header")
        self.header = struct.unpack_from("<I", data, 60)[0]
        if data[self.header:self.header + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        self.machine, sections, _, _, _, optional_size, _ = struct.unpack_from(
            "<HHIIIHH", data, self.header + 4)
        optional = self.header + 24
        self.magic = struct.unpack_from("<H", data, optional)[0]
        self.subsystem = struct.unpack_from("<H", data, optional + 68)[0]
        count_at = KINDS.get(self.magic, KINDS[0x10B])[2]
        count = struct.unpack_from("<I", data, optional + count_at)[0]
        self.directories = [struct.unpack_from("<II", data, optional + count_at + 4 + 8 * i)
                            for i in range(min(count, 16))]
        table = optional + optional_size
        self.sections = [struct.unpack_from("<IIII", data, table + 40 * i + 8)
                         for i in range(sections)]  # virtual size, address, raw size, raw offset

    def offset(self, rva):
        for virtual_size, address, raw_size, raw_offset in self.sections:
            if address <= rva < address + max(virtual_size, raw_size):
                return rva - address + raw_offset
        raise ValueError("RVA %#x lies in no section" % rva)

    def text_at(self, rva):
        start = self.offset(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("latin-1")

    def imported_dlls(self):
        names = []
        for directory, size, name_field in ((IMPORT_DIRECTORY, 20, 12), (DELAY_IMPORT_DIRECTORY, 32, 4)):
            if directory >= len(self.directories) or self.directories[directory][0] == 0:
                continue
            at = self.offset(self.directories[directory][0])
            while any(self.data[at:at + size]):
                names.append(self.text_at(struct.unpack_from("<I", self.data, at + name_field)[0]))
                at += size
        return names

    def resource(self, kind, ident):
        """The data of the first language of resource kind/ident, or None."""
        base = self.offset(self.directories[RESOURCE_DIRECTORY][0])

        def entry(table, wanted):
            named, numbered = struct.unpack_from("<HH", self.data, table + 12)
            for i in range(named + numbered):
                name, target = struct.unpack_from("<II", self.data, table + 16 + 8 * i)
                if wanted is None or name == wanted:
                    return target
            return None

        level = base
        for wanted in (kind, ident, None):
            target = entry(level, wanted)
            if target is None:
                return None
            level = base + (target & 0x7FFFFFFF)
        rva, size = struct.unpack_from("<II", self.data, level)
        return self.data[self.offset(rva):self.offset(rva) + size]


def size_limit(data):
    try:
        return KINDS.get(Pe(data).magic, KINDS[0x10B])[1]
    except (ValueError, struct.error, IndexError):
        return KINDS[0x10B][1]


def manifest_problems(pe):
    manifest = pe.resource(RT_MANIFEST, 1)
    if manifest is None:
        return ["no application manifest (resource type 24, id 1)"]
    try:
        root = ElementTree.fromstring(manifest)
    except ElementTree.ParseError as e:
        return ["the manifest is not well-formed XML: %s" % e]
    found = []
    levels = [e.get("level") for e in root.iter() if e.tag.endswith("}requestedExecutionLevel")]
    if levels != ["asInvoker"]:
        found.append("the manifest's execution level is %s, not asInvoker" % levels)
    if not any(e.tag.endswith("}supportedOS") for e in root.iter()):
        found.append("the manifest names no supported system")
    if not any(e.tag.endswith("}dpiAware") and (e.text or "").strip().lower() == "true"
               for e in root.iter()):
        found.append("the manifest does not declare the program DPI-aware")
    return found


def problems(data):
    """What is wrong with the image, as sentences; empty when nothing is."""
    found = []
    try:
        pe = Pe(data)
        if KINDS.get(pe.magic, (None,))[0] != pe.machine:
            found.append("neither a PE32 for i386 nor a PE32+ for x86-64 (magic %#x, machine %#x)"
                         % (pe.magic, pe.machine))
        if pe.subsystem != 2:
            found.append("subsystem %d, not a GUI program (2)" % pe.subsystem)
        dlls = pe.imported_dlls()
        for name in dlls:
            if name.lower() not in ALLOWED_DLLS:
                found.append("imports from %s" % name)
        if not dlls:
            found.append("imports nothing (the import table was not found)")
        found += manifest_problems(pe)
    except (ValueError, struct.error, IndexError) as e:
        found.append("cannot read the PE headers: %s" % e)
    for signature in ZIP_SIGNATURES:
        at = data.find(signature)
        if at >= 0:
            found.append("ZIP signature %s at offset %#x" % (signature.hex(" "), at))
    if len(data) > size_limit(data):
        found.append("%d bytes, more than %d" % (len(data), size_limit(data)))
    return found


def check(path):
    data = open(path, "rb").read()
    limit = size_limit(data)
    print("stub size: %d bytes (limit %d, %d to spare)" % (len(data), limit, limit - len(data)))
    try:
        print("imports: " + ", ".join(Pe(data).imported_dlls()))
    except (ValueError, struct.error, IndexError):
        pass
    found = problems(data)
    for problem in found:
        print("FAIL: " + problem)
    return 1 if found else 0


def control(path):
    """Each doctored copy must be refused for the reason it was made for."""
    data = open(path, "rb").read()
    gdi = data.lower().index(b"gdi32.dll")
    middle = len(data) // 2
    machine = Pe(data).header + 4
    copies = [
        ("an import from OLE32", data[:gdi] + b"OLE32.dll" + data[gdi + 9:], "imports from"),
        ("an end record signature inside", data[:middle] + b"PK\x05\x06" + data[middle + 4:],
         "ZIP signature 50 4b 05 06"),
        ("a temporary spanning marker at the end", data + b"PK00", "ZIP signature 50 4b 30 30"),
        ("more than the limit", data + bytes(max(1, size_limit(data) + 1 - len(data))), "more than"),
        ("another machine", data[:machine] + b"\x64\xaa" + data[machine + 2:], "neither a PE32"),
        ("an elevated manifest", data.replace(b'"asInvoker"', b'"highest"  '), "not asInvoker"),
        ("a broken manifest", data.replace(b"</assembly>", b"</assembly "), "not well-formed"),
    ]
    failures = 0
    for what, copy, expected in copies:
        found = problems(copy)
        caught = any(expected in p for p in found)
        print("%s: %s" % (what, "refused" if caught else "NOT refused (%s)" % found))
        failures += not caught
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--control":
        sys.exit(control(sys.argv[2]))
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(check(sys.argv[1]))
