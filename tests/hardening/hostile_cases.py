#!/usr/bin/env python3
"""Hostile archives, made at test time from hand-written ZIP records: every class of
unsafe name, sizes and counts that lie, a central directory that disagrees with the
local headers, overlapping entries of the zip-bomb kind, deflate streams that end
early or never end, a data-descriptor flag without a descriptor, a spanned set whose
volume is empty, and record offsets outside the file. Each case is a self-extractor
(the bare stub with the archive behind it and its record filled in, as sfxcraft
fills one) and the boxes, result and files it must give. The cases run natively
through sfxrun (hostile_test.py) and, where marked, as the real stub under Wine
(tests/wine/hardening_wine_test.py).

  hostile_cases.py --list [--wine]      the case names, one a line
"""
import os
import struct
import sys
import zlib
from collections import namedtuple

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(here), "startup"))
from sfxcraft import SfxFile  # noqa: E402
from startup_cases import CAPTION, HEADER_ERROR, Box, error, escaped  # noqa: E402,F401

SFXF_OVERWRITE = 0x2
SFXF_CRC_AFTER_HEADERS = 0x800
SFXF_SPANNED = 0x1000
SFXF_PASSWORD = 0x100
PASSWORD = "hostile"
NO_DIALOG = "no dialog"  # a result: start-up ends the program before the dialog

UNSAFE = "Unsafe file name in Zip file: %s\nunzip operation cancelled."
TOO_LONG = ("Zip contains filenames longer than are allowed by\nWindows. Tarvix Self-Extractor "
            "cannot process this\nZip file.")
INVALID = "Invalid ZIP header.  Possible cause: file transfer error."
IO_ERROR = "I/O error on file.  Possible cause: file transfer error."
READ_ERROR = "Error reading {archive}.  Possible cause: bad disk or file transfer error. <%d>"
CANT_CREATE_FILE = "Can't create output file: {target}\\%s"
DATA_DAMAGED = ("ZIP damaged: file {target}\\%s is incomplete or damaged.  Possible cause: "
                "file transfer error.")

# build(target) -> archive bytes (target: the Windows path of the target folder);
# boxes: expected in order ({archive} and {target} in texts are filled in); result:
# the number of files unzipped, or None for "Unzip Aborted"; files: relative path ->
# bytes that must be in the target folder afterwards (None: not looked at), or
# NO_DIALOG when start-up ends the program; record:
# fields to set after the builder's (callables get the SfxFile); password: a
# password is typed; target_pad: characters added to the target folder's name;
# layout: "plain" or "spanned-empty-volume"; wine: also under Wine.
Case = namedtuple("Case", "name build boxes result files record password target_pad layout wine")


def case(name, build, boxes=(), result=None, files=None, record=None, password=False,
         target_pad=0, layout="plain", wine=False):
    return Case(name, build, list(boxes), result, files, record or {}, password, target_pad,
                layout, wine)


# ---- ZIP records, every field settable ----

def crc(data):
    return zlib.crc32(data) & 0xFFFFFFFF


def deflated(data):
    z = zlib.compressobj(9, zlib.DEFLATED, -15)
    return z.compress(data) + z.flush()


class Entry:
    def __init__(self, name, content=b"", method=0, **fields):
        self.name = name.encode("latin-1") if isinstance(name, str) else name
        self.content = content
        self.method = method
        self.data = deflated(content) if method == 8 else content
        self.flags = 0
        self.crc = crc(content)
        self.csize = len(self.data)
        self.usize = len(content)
        self.extra = b""
        self.name_length = None   # None: the name's own length
        self.extra_length = None
        self.trailer = b""        # after the data (a data descriptor)
        for key, value in fields.items():
            setattr(self, key, value)

    def local(self):
        n = len(self.name) if self.name_length is None else self.name_length
        m = len(self.extra) if self.extra_length is None else self.extra_length
        return (struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, self.flags, self.method, 0x6000,
                            0x5821, self.crc, self.csize, self.usize, n, m)
                + self.name + self.extra + self.data + self.trailer)

    def central(self, offset):
        return (struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, self.flags, self.method,
                            0x6000, 0x5821, self.crc, self.csize, self.usize, len(self.name), 0,
                            0, 0, 0, 0, offset) + self.name)


def end_record(count, size, offset, comment=b""):
    return struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, size, offset,
                       len(comment)) + comment


def archive(entries, central=None, comment=b""):
    """Local records in order, then the central directory (central: the entries to
    list there, default the same), then the end record."""
    out, offsets = b"", []
    for e in entries:
        offsets.append(len(out))
        out += e.local()
    listed = entries if central is None else central
    directory = b"".join(e.central(offsets[entries.index(e)] if e in entries else 0)
                         for e in listed)
    return out + directory + end_record(len(listed), len(directory), len(out), comment)


def one(name, content=b"x", **fields):
    return lambda target: archive([Entry(name, content, **fields)])


# ---- the cases ----

def unsafe(name, wine=False, directory=False):
    stored = name + ("/" if directory else "")
    return case("unsafe_" + label(stored), one(stored, b"" if directory else b"x"),
                [error(UNSAFE % stored)], files={}, wine=wine)


def renamed(stored, written, wine=False):
    """An entry written under the name Windows can hold (written: "/" separated)."""
    return case("renamed_" + label(stored), one(stored, b"x"), result=1, files={written: b"x"},
                wine=wine)


def label(name):
    """A test name for a stored name: letters and digits kept, the rest spelled."""
    words = {".": "dot", "/": "slash", "\\": "bs", ":": "colon", " ": "blank", "$": "dollar",
             "?": "q", "<": "lt", ">": "gt", "|": "bar", "*": "star", '"': "quote"}
    out = ""
    for c in name:
        out += c if c.isalnum() else "_" + words.get(c, "x") + "_"
    return out.replace("__", "_").strip("_")


def long_path_case(name, total, wine=False):
    """An entry whose output path is exactly total characters long (target C:\\OUT plus
    padding, a backslash, then a name of at most 200 bytes in folders of 100)."""
    target_pad = 60

    def build(target):
        room = total - len(target) - 1
        parts, left = [], room
        while left > 100:
            parts.append("d" * 99)
            left -= 100
        parts.append("f" * (left - 4) + ".txt")
        return archive([Entry("/".join(parts), b"long path")])

    fits = total <= 260
    return case(name, build, [] if fits else [error(TOO_LONG)], result=1 if fits else None,
                target_pad=target_pad, wine=wine)


def bomb_overlapping_central():
    """One local entry and a thousand central records that all point at it: a reader
    that follows the central directory would write the entry a thousand times."""
    def build(target):
        e = Entry("bomb.txt", b"B" * 4096, method=8)
        local = e.local()
        directory = b"".join(Entry("bomb%d.txt" % i, b"B" * 4096, method=8).central(0)
                             for i in range(1000))
        return local + directory + end_record(1000, len(directory), len(local))
    return build


def quine_overlap():
    """The first entry's data is the second entry's whole record: the walk writes
    the first entry and never sees the second header."""
    def build(target):
        inner = Entry("inner.txt", b"inner data").local()
        outer = Entry("outer.txt", inner)
        return archive([outer])
    return build


def inner_record():
    return Entry("inner.txt", b"inner data").local()


def truncated_stream(target):
    content = bytes(range(256)) * 40
    e = Entry("a.txt", content, method=8)
    e.data = e.data[: len(e.data) // 2]
    e.csize = len(e.data)
    return archive([e])


def endless_stream(target):
    # Non-final empty stored blocks and nothing else: the stream never ends.
    e = Entry("a.txt", b"x", method=8, data=b"\x00\x00\x00\xff\xff" * 50)
    e.csize = len(e.data)
    return archive([e])


def block_type_3(target):
    e = Entry("a.txt", b"x", method=8, data=b"\x07\x00")
    e.csize = 2
    return archive([e])


def descriptor_missing(target):
    return archive([Entry("a.txt", b"descriptor flag", flags=8), Entry("b.txt", b"never")])


def descriptor_present(target):
    content = b"descriptor present"
    trailer = struct.pack("<IIII", 0x08074B50, crc(content), len(content), len(content))
    return archive([Entry("a.txt", content, flags=8, trailer=trailer), Entry("b.txt", b"b")])


def end_record_cut(target):
    return archive([Entry("a.txt", b"alpha")])[:-17]


def end_record_missing(target):
    whole = archive([Entry("a.txt", b"alpha")])
    return whole[:-22]


def central_disagrees(target):
    local = [Entry("a.txt", b"alpha"), Entry("b/c.txt", b"gamma", method=8)]
    central = [Entry("zzz.txt", b"something else", method=8, crc=1),
               Entry("../../etc/passwd", b"")]
    out = local[0].local() + local[1].local()
    directory = central[0].central(0) + central[1].central(12345)
    return out + directory + end_record(7, len(directory), len(out))


def central_name_too_long(target):
    record = Entry("a.txt", b"alpha").local()
    directory = Entry(b"n" * 201).central(0)
    return record + directory + end_record(1, len(directory), len(record))


def central_name_past_end(target):
    record = Entry("a.txt", b"alpha").local()
    return record + Entry(b"n" * 150).central(0)[:46 + 10]


def end_record_counts_lie(target):
    local = Entry("a.txt", b"alpha").local()
    return local + end_record(65535, 0xFFFFFFFF, 0xFFFFFFFF)


def encrypted_below_12(target):
    return archive([Entry("a.txt", b"x", flags=1, data=b"12345", csize=5)])


def encrypted_header_cut(target):
    e = Entry("a.txt", b"x", flags=1, data=b"12345", csize=100)
    return e.local()


def size_past_end(target):
    return Entry("a.txt", b"0123456789", csize=100000, usize=100000).local()


def name_past_end(target):
    return Entry("a.txt", b"", name_length=150).local()


def extra_past_end(target):
    return Entry("a.txt", b"", extra=b"ABCD", extra_length=60000).local()


def header_cut(target):
    return Entry("a.txt", b"alpha").local()[:14]


def zeros_bomb(target):
    return archive([Entry("zeros.bin", bytes(8 << 20), method=8)])


NOT_DEVICES = ["COM0", "LPT10.txt", "CONSOLE.txt", "con_x", "nul_file", "..a", "a..b.txt",
               "AUXILIARY"]

CASES = [
    # names that climb out of the target folder
    unsafe("../evil.txt", wine=True),
    unsafe("..\\evil.txt"),
    unsafe("a/b/../../../evil.txt"),
    unsafe("a\\..\\..\\evil.txt"),
    unsafe("a/.."),
    unsafe(".../evil.txt", wine=True),
    unsafe(".. /evil.txt"),
    unsafe(". ./evil.txt"),
    unsafe("..", directory=True, wine=True),
    # names Windows cannot hold as they are: renamed, and the run goes on
    renamed("a.txt:stream", "a.txt_stream", wine=True),
    renamed("C:evil.txt", "C_evil.txt"),
    renamed("C:\\evil.txt", "C_/evil.txt", wine=True),
    renamed("c:/evil.txt", "c_/evil.txt"),
    renamed("what?<>|*\".txt", "what______.txt", wine=True),
    renamed("bell\x07.txt", "bell_.txt"),
    renamed("trail.", "trail_", wine=True),
    renamed("blank /x", "blank_/x"),
    renamed("CON", "_CON", wine=True),
    renamed("prn", "_prn"),
    renamed("AUX", "_AUX"),
    renamed("nul.txt", "_nul.txt", wine=True),
    renamed("COM1", "_COM1"),
    renamed("com9.log", "_com9.log"),
    renamed("LPT1", "_LPT1"),
    renamed("LPT9.dat", "_LPT9.dat"),
    renamed("NUL.tar.gz", "_NUL.tar.gz"),
    renamed("dir/aux.c", "dir/_aux.c", wine=True),
    renamed("dir\\con", "dir/_con"),
    renamed("CON .txt", "_CON .txt"),
    renamed("conin$", "_conin$"),
    # names that only look dangerous stay inside the target folder
    case("unc_name_stays_inside", one("\\\\server\\share\\unc.txt", b"unc"), result=1,
         files={"server/share/unc.txt": b"unc"}, wine=True),
    case("unc_slashes_stay_inside", one("//server/share/unc.txt", b"unc"), result=1,
         files={"server/share/unc.txt": b"unc"}),
    case("leading_slash_dropped", one("/top.txt", b"top"), result=1, files={"top.txt": b"top"}),
    case("leading_backslash_dropped", one("\\top.txt", b"top"), result=1,
         files={"top.txt": b"top"}),
    case("names_that_are_not_devices",
         lambda target: archive([Entry(n, n.encode()) for n in NOT_DEVICES]),
         result=len(NOT_DEVICES), files={n: n.encode() for n in NOT_DEVICES}, wine=True),
    # names that name no file, or a file where a folder must be
    case("empty_name", one(""), [error(CANT_CREATE_FILE % "")], files={}, wine=True),
    # "." is the target folder itself: it exists, so the overwrite question comes first
    case("dot_name", one("."), [Box(CAPTION, "none", "yes-no-cancel",
                                    "File {target}\\. already exists.  Overwrite file?", "yes"),
                                error(CANT_CREATE_FILE % ".")], files={}),
    case("name_with_nul_inside", one(b"a.txt\0../../evil.txt", b"nul"), result=1,
         files={"a.txt": b"nul"}),
    case("file_where_a_folder_must_be",
         lambda target: archive([Entry("a.txt", b"file"), Entry("a.txt/b.txt", b"inside")]),
         [error(CANT_CREATE_FILE % "a.txt\\b.txt")], files={"a.txt": b"file"}),
    # long names and paths
    case("name_201", one("n" * 197 + ".txt"), [error(TOO_LONG)], files={}, wine=True),
    case("name_200", one("n" * 196 + ".txt", b"two hundred"), result=1,
         files={"n" * 196 + ".txt": b"two hundred"}),
    long_path_case("path_260", 260),
    long_path_case("path_261", 261),
    case("central_name_201", central_name_too_long, [error(TOO_LONG)],
         files={"a.txt": b"alpha"}),
    # encryption
    # (the size is checked before the password, so no password is needed here)
    case("encrypted_below_12", encrypted_below_12, [error(INVALID)], wine=True),
    case("encrypted_header_cut", encrypted_header_cut, [error(READ_ERROR % 14)], password=True),
    # sizes and counts that lie
    case("size_past_end", size_past_end, [error(READ_ERROR % 2)], wine=True),
    case("name_past_end", name_past_end, [error(READ_ERROR % 1)]),
    case("extra_past_end", extra_past_end, [error(READ_ERROR % 9)], files={"a.txt": b""}),
    case("header_cut", header_cut, [error(READ_ERROR % 4)], files={}),
    case("end_record_cut", end_record_cut, [error(READ_ERROR % 7)], files={"a.txt": b"alpha"},
         wine=True),
    case("end_record_missing", end_record_missing, [error(READ_ERROR % 9)],
         files={"a.txt": b"alpha"}),
    case("end_record_counts_lie", end_record_counts_lie, result=1, files={"a.txt": b"alpha"}),
    case("central_name_past_end", central_name_past_end, [error(READ_ERROR % 1)],
         files={"a.txt": b"alpha"}),
    case("central_disagrees_with_locals", central_disagrees, result=2,
         files={"a.txt": b"alpha", "b/c.txt": b"gamma"}, wine=True),
    # overlapping entries: the walk follows the local headers alone
    case("overlap_thousand_central_records", bomb_overlapping_central(), result=1,
         files={"bomb.txt": b"B" * 4096}, wine=True),
    case("overlap_entry_inside_entry", quine_overlap(), result=1,
         files={"outer.txt": inner_record()}),
    case("zeros_bomb_8_mib", zeros_bomb, result=1, files={"zeros.bin": bytes(8 << 20)}),
    # deflate streams
    case("deflate_ends_early", truncated_stream, [error(DATA_DAMAGED % "a.txt")],
         files={"a.txt": b""}, wine=True),
    case("deflate_never_ends", endless_stream, [error(DATA_DAMAGED % "a.txt")],
         files={"a.txt": b""}),
    case("deflate_block_type_3", block_type_3, [error(DATA_DAMAGED % "a.txt")],
         files={"a.txt": b""}),
    # data descriptors
    case("descriptor_flag_without_descriptor", descriptor_missing, [error(INVALID)],
         files={"a.txt": b"descriptor flag"}, wine=True),
    case("descriptor_flag_with_descriptor", descriptor_present, result=2,
         files={"a.txt": b"descriptor present", "b.txt": b"b"}),
    # spanned set
    case("spanned_volume_empty", one("a.txt"), [Box(CAPTION, "none", "ok-cancel",
                                                    "Please insert disk 2 in drive A:.", "cancel")],
         files={}, record={"flags": SFXF_SPANNED | SFXF_CRC_AFTER_HEADERS, "endRecordOffset": 0},
         layout="spanned-empty-volume"),
    # record offsets outside the file
    case("archive_offset_past_end", one("a.txt"), [error(HEADER_ERROR)], result=NO_DIALOG,
         record={"archiveOffset": lambda s: len(s.data) + 1000}, wine=True),
    case("archive_offset_past_end_unchecked", one("a.txt"), [error(READ_ERROR % 9)],
         record={"archiveOffset": lambda s: len(s.data) + 1000, "stubCrc": 0,
                 "textBlockOffset": 0, "endRecordOffset": 0}, wine=True),
    # A failed seek's -1 must not pass for the offset 0xFFFFFFFF.
    case("archive_offset_all_ones_unchecked", one("a.txt"), [error(IO_ERROR)],
         record={"archiveOffset": 0xFFFFFFFF, "stubCrc": 0, "textBlockOffset": 0}),
]


def find(name):
    for c in CASES:
        if c.name == name:
            return c
    sys.exit("no case named %s" % name)


def exit_code(c):
    """The self-extractor's exit code for the case (README.md's table): 0 for a run
    that completed, 4 when start-up refuses the file, 1 when the last box was
    refused, 2 for any other failed run."""
    if c.result == NO_DIALOG:
        return 4
    if isinstance(c.result, int):
        return 0
    return 1 if c.boxes and c.boxes[-1].answer in ("cancel", "abort", "no") else 2


def box_lines(c, archive_path, target):
    return ["box [%s] %s %s: %s -> %s" % (b.caption, b.icon, b.buttons,
                                         escaped(b.text.format(archive=archive_path,
                                                               target=target)), b.answer)
            for b in c.boxes]


def target_folder(base, c):
    """The target folder's Windows path: base (such as C:\\OUT) padded as the case asks."""
    if not c.target_pad:
        return base
    return base + "\\" + "t" * max(1, c.target_pad - len(base) - 1)


def make_file(c, stub, path, target):
    """Writes the case's self-extractor: the bare stub, a text block, the archive,
    and the record as a builder fills it (then the case's own record fields)."""
    with open(stub, "rb") as f:
        sfx = SfxFile(f.read())
    text = b"\0reserved\0\0\0hostile archive\0"
    data = c.build(target)
    text_at = len(sfx.data)
    sfx.data += text
    archive_at = len(sfx.data)
    sfx.data += data
    end = data.rfind(b"PK\x05\x06")
    sfx["archiveOffset"] = archive_at
    sfx["textBlockOffset"] = text_at
    sfx["endRecordOffset"] = archive_at + end if end >= 0 else 0
    sfx["totalSize"] = max(1, len(data))
    sfx["flags"] = SFXF_CRC_AFTER_HEADERS | (SFXF_PASSWORD if c.password else 0)
    sfx["completionMark"] = 0xFFFF
    sfx["stubCrc"] = 1  # restamp() leaves a zero alone
    for field, value in c.record.items():
        sfx[field] = value(sfx) if callable(value) else value
    sfx.restamp()
    sfx.save(path)
    return sfx


def result_lines(c):
    """The dialog's last status line, as sfxrun prints it (none when there is no dialog)."""
    if c.result == NO_DIALOG:
        return []
    if c.result is None:
        return ["status: Unzip Aborted"]
    return ["status: %d file(s) unzipped successfully" % c.result]


if __name__ == "__main__":
    if sys.argv[1:2] == ["--list"]:
        for c in CASES:
            if c.wine or "--wine" not in sys.argv:
                print(c.name)
    else:
        sys.exit(__doc__)
