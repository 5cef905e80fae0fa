// Names that say they are UTF-8 (general purpose bit 11, or a Unicode Path extra
// field whose CRC-32 is the stored name's) are written under their UTF-8 names;
// every other name is in the ANSI code page, which the POSIX layer converts to
// the host's UTF-8. Path lengths count UTF-16 characters, as Windows does.
#include "extract/archive_walk.h"
#include "extract_harness.h"
#include "pipeline/output_sink.h"
#include "platform/posix/posix_platform.h"

namespace {

using UnicodeNames = ExtractionTest;

const uint16_t UTF8_FLAG = 0x800;

// A Unicode Path field: version, the CRC-32 of crcOfName, the UTF-8 name.
Bytes unicodePathField(const std::string& crcOfName, const std::string& name, uint8_t version = 1) {
    uint32_t crc = crcOf(textBytes(crcOfName));
    uint16_t size = uint16_t(5 + name.size());
    Bytes field(9 + name.size());
    const uint8_t head[9] = {0x75,
                             0x70,
                             uint8_t(size),
                             uint8_t(size >> 8),
                             version,
                             uint8_t(crc),
                             uint8_t(crc >> 8),
                             uint8_t(crc >> 16),
                             uint8_t(crc >> 24)};
    for (size_t i = 0; i < field.size(); i++)
        field[i] = i < 9 ? head[i] : uint8_t(name[i - 9]);
    return field;
}

struct NameCase {
    const char* what;
    std::string stored;
    uint16_t flags;
    Bytes extra;
    std::string hostName; // under OUT
};

TEST_F(UnicodeNames, EachEncodingWrittenAsUtf8) {
    setCodePage(1252);
    Bytes unrelated = {0x55, 0x54, 5, 0, 1, 0, 0, 0, 0}; // a time field before it
    Bytes withTime = unrelated;
    Bytes field = unicodePathField("Caf\x82.txt", "Caf\xc3\xa9.txt");
    withTime.insert(withTime.end(), field.begin(), field.end());
    const NameCase cases[] = {
        {"bit 11", "Caf\xc3\xa9/na\xc3\xafve.txt", UTF8_FLAG, {}, "Caf\xc3\xa9/na\xc3\xafve.txt"},
        {"bit 11, CJK",
         "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt",
         UTF8_FLAG,
         {},
         "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.txt"},
        {"bit 11, outside the BMP", "\xf0\x9f\x98\x80.txt", UTF8_FLAG, {}, "\xf0\x9f\x98\x80.txt"},
        // 0x82 is e-acute in code page 437 and a low quotation mark in 1252.
        {"0x7075, CRC matches", "Caf\x82.txt", 0, field, "Caf\xc3\xa9.txt"},
        {"0x7075 after another field", "Caf\x82.txt", 0, withTime, "Caf\xc3\xa9.txt"},
        {"0x7075, CRC of another name", "Caf\x82.txt", 0,
         unicodePathField("other.txt", "Caf\xc3\xa9.txt"), "Caf\xe2\x80\x9a.txt"},
        {"0x7075, version 2", "Caf\x82.txt", 0,
         unicodePathField("Caf\x82.txt", "Caf\xc3\xa9.txt", 2), "Caf\xe2\x80\x9a.txt"},
        {"0x7075, not UTF-8", "Caf\x82.txt", 0, unicodePathField("Caf\x82.txt", "Caf\xe9.txt"),
         "Caf\xe2\x80\x9a.txt"},
        {"bit 11, not UTF-8", "caf\xe9.txt", UTF8_FLAG, {}, "caf\xc3\xa9.txt"},
        {"bit 11, an overlong form", "a\xc0\xae.txt", UTF8_FLAG, {}, "a\xc3\x80\xc2\xae.txt"},
        {"ANSI", "caf\xe9.txt", 0, {}, "caf\xc3\xa9.txt"},
        {"ANSI that looks like UTF-8", "Caf\xc3\xa9.txt", 0, {}, "Caf\xc3\x83\xc2\xa9.txt"},
        // Renamed for Windows all the same.
        {"bit 11, renamed",
         "r\xc3\xa9sum\xc3\xa9?.txt",
         UTF8_FLAG,
         {},
         "r\xc3\xa9sum\xc3\xa9_.txt"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.what);
        ZipEntry e = storedEntry(c.stored, textBytes(c.what));
        e.flags = c.flags;
        e.extra = c.extra;
        useArchive("u.zip", zipArchive({e}));
        RunResult r = run();
        EXPECT_EQ(r.code, 0) << r.transcript;
        EXPECT_EQ(readBytes(hostPath("OUT/" + c.hostName)), textBytes(c.what));
        EXPECT_EQ(entryNameUtf8, 0); // for the paths of the next dialog
        runCommand("rm -rf " + shellQuoted(hostPath("OUT")));
    }
}

// The status text and the overwrite question show the UTF-8 name; the question
// finds the file that the first run wrote.
TEST_F(UnicodeNames, StatusAndQuestionShowTheName) {
    ZipEntry e = storedEntry("Caf\xc3\xa9/na\xc3\xafve.txt", textBytes("x"));
    e.flags = UTF8_FLAG;
    useArchive("u.zip", zipArchive({e}));
    RunResult first = run();
    EXPECT_NE(first.transcript.find("status: Unzipping na\xc3\xafve.txt"), std::string::npos)
        << first.transcript;
    answers = "no";
    RunResult second = run();
    EXPECT_EQ(second.code, 0);
    EXPECT_EQ(second.lastBox(), "box [Tarvix Self-Extractor] none yes-no-cancel: File "
                                "C:\\\\OUT\\\\Caf\xc3\xa9\\\\na\xc3\xafve.txt already exists.  "
                                "Overwrite file? -> no");
}

// An ANSI target folder holds the files of both kinds of entry in one host folder.
TEST_F(UnicodeNames, TargetFolderConvertedForUtf8Entries) {
    setCodePage(1252);
    ZipEntry utf8 = storedEntry("\xc3\xa9t\xc3\xa9.txt", textBytes("summer"));
    utf8.flags = UTF8_FLAG;
    ZipEntry ansi = storedEntry("hiver.txt", textBytes("winter"));
    useArchive("u.zip", zipArchive({utf8, ansi}));
    folder = "C:\\\xdcnzip";
    RunResult r = run();
    EXPECT_EQ(r.code, 0) << r.transcript;
    EXPECT_EQ(readBytes(hostPath("\xc3\x9cnzip/\xc3\xa9t\xc3\xa9.txt")), textBytes("summer"));
    EXPECT_EQ(readBytes(hostPath("\xc3\x9cnzip/hiver.txt")), textBytes("winter"));
}

// 260 characters of path as Windows counts them: a UTF-8 name of 198 bytes is 66
// characters, and a character outside the BMP counts twice.
TEST_F(UnicodeNames, PathLimitCountsUtf16Characters) {
    std::string cjk, emoji;
    for (int i = 0; i < 66; i++)
        cjk += "\xe6\x97\xa5"; // 66 characters
    for (int i = 0; i < 50; i++)
        emoji += "\xf0\x9f\x98\x80"; // 100 characters
    struct Case {
        std::string name;
        size_t folderLength; // "C:\" and f's, then "\" and the name
        bool fits;
    } cases[] = {{cjk, 193, true}, {cjk, 194, false}, {emoji, 159, true}, {emoji, 160, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folderLength);
        ZipEntry e = storedEntry(c.name, textBytes("long"));
        e.flags = UTF8_FLAG;
        useArchive("u.zip", zipArchive({e}));
        std::string f(c.folderLength - 3, 'f');
        folder = "C:\\" + f;
        RunResult r = run();
        EXPECT_EQ(r.code, c.fits ? 0 : ABORT_FAILED) << r.transcript;
        if (c.fits) {
            EXPECT_EQ(readBytes(hostPath(f + "/" + c.name)), textBytes("long"));
        } else {
            EXPECT_NE(r.lastBox().find("filenames longer"), std::string::npos) << r.lastBox();
        }
        runCommand("rm -rf " + shellQuoted(hostPath(f)));
    }
}

// A Unicode Path name over the stored-name limit is refused like a long stored name.
TEST_F(UnicodeNames, LongUnicodePathNameRefused) {
    ZipEntry e = storedEntry("short.txt", textBytes("x"));
    e.extra = unicodePathField("short.txt", std::string(201, 'u'));
    useArchive("u.zip", zipArchive({e}));
    RunResult r = run();
    EXPECT_EQ(r.code, ABORT_FAILED);
    EXPECT_NE(r.lastBox().find("filenames longer"), std::string::npos) << r.lastBox();
}

} // namespace
