#!/usr/bin/env python3
"""The start-up table as test cases: each case makes a self-extractor (mksfx, then
sfxcraft for the faults mksfx would refuse), names the command tail, and lists the
message boxes expected in order, each with the answer to give. The same cases run
natively through sfxrun (startup.*) and, where marked, as the real stub under
Wine through the test driver (wine.*); both print the same box lines.

  startup_cases.py --list [--wine]     the case names, one a line
"""
import os
import shutil
import subprocess
import sys
import zipfile
from collections import namedtuple

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sfxcraft import SfxFile  # noqa: E402

CAPTION = "Tarvix Self-Extractor"
HEADER_ERROR = "Tarvix Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error"
DAMAGED = ("Zip file is damaged, truncated, or has been changed since it was created.   "
           "If you downloaded this file, try downloading again.")
INCOMPLETE = "This is an incomplete self-extractor;\nplease re-create the file and try again."
TOO_OLD = "This 32-bit self-extracting Zip file requires Windows 95, 98 or NT"
INFO = "Sample archive: two files.\nMade for the start-up tests."
PROMPT = "Unzip the sample files now?"
WRONG_DISK = ("The disk in the drive appears to be\nmissing or has an incorrect label.\n"
              "Insert disk number 1.")

Box = namedtuple("Box", "caption icon buttons text answer")
# bare: the stub as built; mksfx: its options (unused with bare); damage: changes
# the made file; options: sfxrun's extra options ({folder}: the folder of the made
# file); continues: the program goes on to the main dialog after the boxes listed
# (the runners then close it); wine: also run under Wine; windows: the Windows
# version Wine reports to the program (what --platform-version tells sfxrun).
Case = namedtuple("Case", "name bare mksfx damage tail options boxes continues wine windows")


def error(text):
    return Box(CAPTION, "error", "ok", text, "ok")


def plain(text):
    return Box(CAPTION, "none", "ok", text, "ok")


def case(name, boxes, mksfx=(), bare=False, damage=None, tail="", options=(), continues=False,
         wine=False, windows=None):
    return Case(name, bare, list(mksfx), damage, tail, list(options), boxes, continues, wine,
                windows)


def set_fields(fields, restamp):
    def apply(sfx):
        for field, value in fields.items():
            sfx[field] = value(sfx) if callable(value) else value
        if restamp:
            sfx.restamp()
    return apply


def patch(**fields):
    """Sets record fields and recomputes the stub CRC, so only the field is wrong."""
    return set_fields(fields, restamp=True)


def set_stale(**fields):
    """Sets record fields and leaves the stub CRC as it was."""
    return set_fields(fields, restamp=False)


def flip(where):
    """Changes one byte after the CRC was computed."""
    return lambda sfx: sfx.flip(where(sfx))


def both(*changes):
    def apply(sfx):
        for change in changes:
            change(sfx)
    return apply


def truncate_at(where):
    def apply(sfx):
        del sfx.data[where(sfx):]
    return apply


WITH_INFO = ["--info", INFO]
YES_NO = ["--prompt", PROMPT, "--prompt-ask"]
OK_CANCEL = YES_NO + ["--prompt-okcancel"]
SPANNED = ["--spanned", "--exe-volumes"]
SECTION_NAME = lambda sfx: sfx.section_table + 1  # noqa: E731 (harmless to the loader)

CASES = [
    # the bare stub shows the incomplete message only after every file check
    case("bare_stub", [error(INCOMPLETE)], bare=True, wine=True),
    case("bare_stub_info_is_empty", [plain("")], bare=True, tail=" -info"),
    case("completion_mark_zero", [error(INCOMPLETE)], WITH_INFO, damage=patch(completionMark=0)),
    case("completion_mark_zero_info_first", [plain(INFO)], WITH_INFO,
         damage=patch(completionMark=0), tail=" -info"),
    case("info", [plain(INFO)], WITH_INFO, tail=" -info", wine=True),
    case("entry_point_differs", [error(DAMAGED)], WITH_INFO,
         damage=patch(expectedEntryPoint=lambda s: s["expectedEntryPoint"] + 1), tail=" -info",
         wine=True),
    # stub CRC
    case("section_table_changed", [error(HEADER_ERROR)], WITH_INFO + ["--crc-after-headers"],
         damage=flip(SECTION_NAME), tail=" -info", wine=True),
    case("pe_checksum_outside_crc_region", [plain(INFO)], WITH_INFO + ["--crc-after-headers"],
         damage=flip(lambda s: s.pe_checksum), tail=" -info"),
    case("pe_checksum_inside_crc_from_zero", [error(HEADER_ERROR)],
         WITH_INFO + ["--no-crc-after-headers"], damage=flip(lambda s: s.pe_checksum),
         tail=" -info"),
    case("text_block_changed", [error(HEADER_ERROR)], WITH_INFO,
         damage=flip(lambda s: s["textBlockOffset"] + 1), tail=" -info"),
    case("stub_crc_mismatch", [error(HEADER_ERROR)], WITH_INFO,
         damage=set_stale(stubCrc=lambda s: s["stubCrc"] ^ 1), tail=" -info"),
    case("stub_crc_zero_skips_check", [plain(INFO)], WITH_INFO + ["--no-crc"],
         damage=flip(SECTION_NAME), tail=" -info"),
    case("archive_offset_zero", [error(HEADER_ERROR)], WITH_INFO,
         damage=set_stale(archiveOffset=0), tail=" -info"),
    # text block
    case("text_block_past_end", [error(HEADER_ERROR)], WITH_INFO,
         damage=patch(textBlockOffset=lambda s: len(s.data) + 100), tail=" -info"),
    case("text_block_truncated", [error(HEADER_ERROR)], WITH_INFO + ["--no-crc"],
         damage=both(patch(endRecordOffset=0), truncate_at(lambda s: s["textBlockOffset"] + 4)),
         tail=" -info"),
    case("no_text_block_info_is_empty", [plain("")], ["--no-text-block"], tail=" -info", wine=True),
    case("caption_without_flag_info", [plain(INFO)],
         WITH_INFO + ["--caption", "Sample Setup", "--clear-flags", "10"], tail=" -info"),
    case("reserved_string_info", [plain(INFO)], WITH_INFO + ["--reserved", "reserved text"],
         tail=" -info"),
    case("reserved_string_no_prompt", [], WITH_INFO + ["--reserved", "reserved text"],
         continues=True),
    # end record
    case("end_record_moved_info", [error(DAMAGED)], WITH_INFO,
         damage=patch(endRecordOffset=lambda s: s["archiveOffset"]), tail=" -info", wine=True),
    case("end_record_one_byte_off", [error(DAMAGED)], WITH_INFO,
         damage=patch(endRecordOffset=lambda s: s["endRecordOffset"] - 1)),
    case("end_record_past_end", [error(DAMAGED)], WITH_INFO,
         damage=patch(endRecordOffset=lambda s: len(s.data) + 10)),
    case("end_record_check_off", [plain(INFO)], WITH_INFO + ["--no-end-record-check"],
         tail=" -info"),
    # a spanned set: the self-extractor lies on drive A, the first disk of the set
    case("spanned_skips_end_record_check", [plain(INFO)], WITH_INFO + SPANNED,
         damage=patch(endRecordOffset=lambda s: s["archiveOffset"]), tail=" -info",
         options=["--medium", "A={folder}=PKBACK# 001"]),
    case("spanned_first_disk_refused", [Box(CAPTION, "question", "abort-retry-ignore",
                                            WRONG_DISK, "abort")], WITH_INFO + SPANNED,
         tail=" -info", options=["--medium", "A={folder}=SOMEDISK"]),
    # platform version (GetVersion: bit 31 outside the NT family, low byte major)
    case("platform_win32s_too_old", [plain(TOO_OLD)], WITH_INFO,
         options=["--platform-version", "80000003"], wine=True, windows="win31"),
    case("platform_checked_after_info", [plain(INFO)], WITH_INFO, tail=" -info",
         options=["--platform-version", "80000003"]),
    case("platform_win95_goes_on", [plain(PROMPT)], ["--prompt", PROMPT],
         options=["--platform-version", "C0000004"], continues=True, wine=True, windows="win95"),
    case("platform_nt351_goes_on", [plain(PROMPT)], ["--prompt", PROMPT],
         options=["--platform-version", "00003303"], continues=True),
    # start-up prompt
    case("prompt_ok", [plain(PROMPT)], ["--prompt", PROMPT], continues=True),
    case("prompt_yes_no_no_ends", [Box(CAPTION, "none", "yes-no", PROMPT, "no")], YES_NO,
         wine=True),
    case("prompt_yes_no_yes_goes_on", [Box(CAPTION, "none", "yes-no", PROMPT, "yes")], YES_NO,
         continues=True),
    case("prompt_ok_cancel_cancel_ends", [Box(CAPTION, "none", "ok-cancel", PROMPT, "cancel")],
         OK_CANCEL, wine=True),
    case("prompt_ok_cancel_ok_goes_on", [Box(CAPTION, "none", "ok-cancel", PROMPT, "ok")],
         OK_CANCEL, continues=True),
    case("prompt_okcancel_without_ask_is_ok_only", [plain(PROMPT)],
         ["--prompt", PROMPT, "--flags", "100000"], continues=True, wine=True),
    case("prompt_custom_caption", [Box("Sample Setup", "none", "yes-no", PROMPT, "no")],
         YES_NO + ["--caption", "Sample Setup"], wine=True),
    case("prompt_caption_flag_with_empty_caption", [plain(PROMPT)],
         ["--prompt", PROMPT, "--flags", "10"], continues=True),
    case("prompt_caption_without_flag", [plain(PROMPT)],
         ["--prompt", PROMPT, "--caption", "Sample Setup", "--clear-flags", "10"], continues=True),
]


def find(name):
    for c in CASES:
        if c.name == name:
            return c
    sys.exit("no case named %s" % name)


def escaped(text):
    return text.replace("\\", "\\\\").replace("\n", "\\n")


# The self-extractor's exit codes (README.md's table).
EXIT_DONE, EXIT_CANCELLED, EXIT_FAILED, EXIT_DAMAGED = 0, 1, 2, 4


def exit_code(c):
    """What the case ends with: a closed dialog or a refused box is a cancel, a
    damaged file's message a damaged file, the platform refusal a failure; the
    info box alone is the one success."""
    if c.continues or (c.boxes and c.boxes[-1].answer in ("no", "cancel", "abort")):
        return EXIT_CANCELLED
    last = c.boxes[-1].text if c.boxes else ""
    if last in (HEADER_ERROR, DAMAGED, INCOMPLETE):
        return EXIT_DAMAGED
    return EXIT_FAILED if last == TOO_OLD else EXIT_DONE


def box_lines(c):
    return ["box [%s] %s %s: %s -> %s" % (b.caption, b.icon, b.buttons, escaped(b.text), b.answer)
            for b in c.boxes]


def sample_zip(path):
    """Two small entries, one stored and one deflated, with fixed times."""
    with zipfile.ZipFile(path, "w") as z:
        z.writestr(zipfile.ZipInfo("readme.txt", (2001, 2, 3, 4, 5, 6)), b"A sample file.\n")
        info = zipfile.ZipInfo("data/numbers.txt", (2020, 2, 29, 12, 0, 0))
        info.compress_type = zipfile.ZIP_DEFLATED
        z.writestr(info, "".join("%d\n" % i for i in range(2000)).encode())


def make_file(c, work, stub, mksfx):
    """Makes the case's self-extractor in work and returns its path."""
    if os.path.isdir(work):
        shutil.rmtree(work)
    os.makedirs(work)
    target = os.path.join(work, c.name + ".exe")
    if c.bare:
        shutil.copyfile(stub, target)
    else:
        archive = os.path.join(work, "sample.zip")
        sample_zip(archive)
        run = subprocess.run([mksfx, "--stub", stub, "--zip", archive, "--out", target] + c.mksfx,
                             capture_output=True, text=True)
        if run.returncode != 0:
            raise RuntimeError("mksfx failed: %s%s" % (run.stdout, run.stderr))
    if c.damage:
        sfx = SfxFile.load(target)
        c.damage(sfx)
        sfx.save(target)
    return target


def compare(actual, expected):
    """True when the lines are as expected (an expected line that ends in "*"
    matches any line that starts with the rest); otherwise prints both."""
    def same(line, pattern):
        return line.startswith(pattern[:-1]) if pattern.endswith("*") else line == pattern
    matches = len(actual) == len(expected) and all(map(same, actual, expected))
    if not matches:
        print("expected:")
        for line in expected:
            print("  " + line)
        print("actual:")
        for line in actual:
            print("  " + line)
    return matches


if __name__ == "__main__":
    if sys.argv[1:2] == ["--list"]:
        for c in CASES:
            if c.wine or "--wine" not in sys.argv:
                print(c.name)
    else:
        sys.exit(__doc__)
