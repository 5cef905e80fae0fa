// The file mksfx writes: the PE headers with the payload section appended, the
// record's fields, the text block, and the stub CRC against zlib's.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "mksfx_test_support.h"

namespace {

// Rounds value up to the next multiple of alignment, which must not be zero: 5000 with 4096 gives
// (5000 + 4095) / 4096 = 2, so 8192, while 8192 stays 8192.
uint64_t alignUp(uint64_t value, uint64_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// Reads the whole file in binary mode into a string; a file that cannot be opened gives an empty
// string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Two lowercase hex digits per byte, high nibble first, so "PK\3\4" becomes "504b0304", the form
// the record's textBlock and archiveHead fields are compared in.
std::string hexOf(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes)
        hex += std::string{digits[c >> 4], digits[c & 15]};
    return hex;
}

// Tests read the built file through record: build, or a test setting record itself, must come
// before field or expectPaddingInFrontOf.
class Layout : public MksfxTest {
  protected:
    // Zips "files" afresh on each call; a failed assertion leaves only this helper and leaves
    // record as it was.
    void build(const std::string& options) {
        ASSERT_EQ(shell("zip -q -r in.zip files").status, 0);
        CommandResult built = mksfx("--zip in.zip --out out.exe " + options);
        ASSERT_EQ(built.status, 0) << built.output;
        record = facts(path("out.exe"));
    }
    uint64_t field(const std::string& name) { return number(record, name); }
    // The payload section starts with zeros, fewer than FileAlignment, up to its
    // content: the language block when there is one, then contentStart; the content
    // (text block and archive) ends the file, so that ZIP readers find nothing behind
    // the archive.
    void expectPaddingInFrontOf(uint64_t contentStart) {
        // A zero offset means there is no language block; otherwise the block must lie in front of
        // contentStart, and the padding then ends at the block.
        if (uint64_t languages = field("languageBlockOffset")) {
            EXPECT_LT(languages, contentStart);
            contentStart = languages;
        }
        PeView pe = objdump(path("out.exe"));
        // The payload is the last section, as PayloadIsTheLastSectionAndTheImageStaysConsistent
        // checks.
        uint64_t payloadOffset = pe.sections.back().fileOffset;
        ASSERT_GE(contentStart, payloadOffset);
        EXPECT_LT(contentStart - payloadOffset, pe.hex("FileAlignment"));
        std::string sfx = readFile(path("out.exe"));
        EXPECT_EQ(sfx.substr(payloadOffset, contentStart - payloadOffset),
                  std::string(contentStart - payloadOffset, '\0'));
        // Nothing may follow the archive.
        EXPECT_EQ(field("archiveEnd"), field("fileSize"));
    }
    std::map<std::string, std::string> record;
};

TEST_F(Layout, PayloadIsTheLastSectionAndTheImageStaysConsistent) {
    build("");
    // The stub's own sections keep their names and addresses; the self-extractor adds exactly one.
    PeView before = objdump(stub), after = objdump(path("out.exe"));
    ASSERT_FALSE(before.sections.empty());
    ASSERT_EQ(after.sections.size(), before.sections.size() + 1);
    for (size_t i = 0; i < before.sections.size(); i++) {
        EXPECT_EQ(after.sections[i].name, before.sections[i].name);
        EXPECT_EQ(after.sections[i].vma, before.sections[i].vma);
    }
    const Section& payload = after.sections.back();
    const Section& previous = before.sections.back();
    uint64_t fileAlignment = after.hex("FileAlignment"),
             sectionAlignment = after.hex("SectionAlignment");
    uint64_t imageBase = after.hex("ImageBase");
    EXPECT_EQ(payload.name, "_tarvix_");
    // The payload follows the stub's last section in memory: a previous section at 0x5000 of size
    // 0x1234, with 0x1000 alignment, puts it at 0x7000.
    EXPECT_EQ(payload.vma, alignUp(previous.vma + previous.size, sectionAlignment));
    // The payload starts on a page in the file as in memory, so that a loader can
    // map it rather than copy it.
    EXPECT_EQ(payload.fileOffset, alignUp(std::filesystem::file_size(stub), 4096));
    EXPECT_EQ(payload.fileOffset % fileAlignment, 0u);
    // The file ends with the payload's size rounded up to FileAlignment, with no trailing bytes
    // beyond.
    EXPECT_EQ(std::filesystem::file_size(path("out.exe")),
              payload.fileOffset + alignUp(payload.size, fileAlignment));
    // SizeOfImage covers everything up to the payload's end, as an offset from ImageBase rounded
    // up to SectionAlignment.
    EXPECT_EQ(after.hex("SizeOfImage"),
              alignUp(payload.vma - imageBase + payload.size, sectionAlignment));
    EXPECT_NE(payload.flags.find("ALLOC, LOAD, READONLY, DATA"), std::string::npos)
        << payload.flags;
    EXPECT_EQ(payload.flags.find("CODE"), std::string::npos) << payload.flags;
    // The entry point and the header size do not change, so the new section table entry fits
    // inside the headers the stub already has.
    EXPECT_EQ(after.hex("AddressOfEntryPoint"), before.hex("AddressOfEntryPoint"));
    EXPECT_EQ(after.hex("SizeOfHeaders"), before.hex("SizeOfHeaders"));
}

TEST_F(Layout, RecordDescribesTheFile) {
    build("--folder 'C:\\Target' --reserved r --prompt 'Go on?' --caption Cap --info 'About.'");
    // Five strings, each NUL-terminated, in the order folder, reserved, prompt, caption, info;
    // sizeof counts the array's final NUL, giving 10 + 2 + 7 + 4 + 7 = 30 bytes.
    const char text[] = "C:\\Target\0r\0Go on?\0Cap\0About.";
    std::string block(text, sizeof text); // with the last terminator
    EXPECT_EQ(record["textBlock"], hexOf(block));
    expectPaddingInFrontOf(field("textBlockOffset"));
    EXPECT_EQ(field("archiveOffset"), field("textBlockOffset") + block.size());
    // The archive starts right after the text block with a local header signature.
    EXPECT_EQ(record["archiveHead"], "504b0304");
    EXPECT_EQ(field("endRecordSignature"), 1u);
    // Only regular files add to the total; folders count for nothing.
    uint64_t total = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path("files")))
        if (entry.is_regular_file()) total += entry.file_size();
    EXPECT_EQ(field("totalSize"), total);
    EXPECT_EQ(field("flags"), 0x810u); // SFXF_CAPTION from --caption, SFXF_CRC_AFTER_HEADERS
    EXPECT_EQ(field("completionMark"), 0xFFFFu);
    EXPECT_EQ(field("reserved44"), 8u);
    EXPECT_EQ(field("reservedZero"), 1u);
    EXPECT_EQ(field("expectedEntryPoint"), field("entryPoint"));
    EXPECT_EQ(field("stubCrc"), field("regionCrc"));
}

struct CrcCase {
    const char* name;
    const char* options;
    bool crc;              // stubCrc written (else 0)
    bool checksumComputed; // else the PE checksum is 0
};

// Only --no-crc leaves stubCrc at 0, and only --no-crc-after-headers leaves the PE checksum at 0.
const CrcCase crcCases[] = {
    {"AfterHeaders", "", true, true},
    {"FromFileStart", "--no-crc-after-headers", true, false},
    {"WithoutTextBlock", "--no-text-block", true, true},
    {"Disabled", "--no-crc", false, true},
};

// Prints the options, so the Default-like case "AfterHeaders" prints an empty string.
void PrintTo(const CrcCase& c, std::ostream* out) {
    *out << c.options;
}

class StubCrc : public Layout, public ::testing::WithParamInterface<CrcCase> {};

TEST_P(StubCrc, MatchesZlibOverTheRegion) {
    build(GetParam().options);
    EXPECT_EQ(field("stubCrc"), GetParam().crc ? field("regionCrc") : 0u);
    EXPECT_EQ(field("checksum") != 0, GetParam().checksumComputed);
}

INSTANTIATE_TEST_SUITE_P(, StubCrc, ::testing::ValuesIn(crcCases), CaseName());

struct FlagCase {
    const char* name;
    const char* options;
    uint32_t flags;
};

// Each option adds its bit to the default 0x800: PromptOkCancel gives 0x80000 | 0x100000 | 0x800 =
// 0x180800, --flags reads hex so 20020 adds 0x20020, and --no-crc-after-headers removes 0x800
// itself, leaving 0.
const FlagCase flagCases[] = {
    {"Default", "", 0x800},
    {"Overwrite", "--overwrite", 0x802},
    {"Caption", "--caption C", 0x810},
    {"Password", "--password", 0x900},
    {"Auto", "--auto", 0xA00},
    {"CrcFromStart", "--no-crc-after-headers", 0x0},
    {"SetupTitle", "--setup-title", 0x40800},
    {"PromptAsk", "--prompt-ask", 0x80800},
    {"PromptOkCancel", "--prompt-ask --prompt-okcancel", 0x180800},
    {"ExeVolumesAlone", "--exe-volumes", 0x8800},
    {"RawBits", "--flags 20020", 0x20820},
    {"CaptionWithoutItsFlag", "--caption C --clear-flags 10", 0x800},
};

void PrintTo(const FlagCase& c, std::ostream* out) {
    *out << c.options;
}

class Flags : public Layout, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(Flags, FollowTheOptions) {
    build(GetParam().options);
    EXPECT_EQ(field("flags"), GetParam().flags);
}

INSTANTIATE_TEST_SUITE_P(, Flags, ::testing::ValuesIn(flagCases), CaseName());

TEST_F(Layout, NoTextBlockPutsTheArchiveBehindThePadding) {
    build("--no-text-block");
    // A zero text block offset stands for no block; the archive then follows the padding directly.
    EXPECT_EQ(field("textBlockOffset"), 0u);
    expectPaddingInFrontOf(field("archiveOffset"));
}

// An archive comment stays as it was, and the archive still ends the file.
TEST_F(Layout, ArchiveCommentIsKept) {
    ASSERT_EQ(shell("echo 'An archive comment.' | zip -q -r -z in.zip files").status, 0);
    ASSERT_EQ(mksfx("--zip in.zip --out out.exe").status, 0);
    record = facts(path("out.exe"));
    expectPaddingInFrontOf(field("textBlockOffset"));
    std::string sfx = readFile(path("out.exe")), comment = "An archive comment.";
    // The end record's fixed part is 22 bytes and the comment follows it, so its signature sits 22
    // bytes in front of the comment.
    ASSERT_GT(sfx.size(), 22 + comment.size());
    EXPECT_EQ(sfx.substr(sfx.size() - comment.size()), comment);
    EXPECT_EQ(sfx.substr(sfx.size() - comment.size() - 22, 4), "PK\5\6");
}

TEST_F(Layout, EndRecordCheckCanBeLeftOut) {
    build("--no-end-record-check");
    // An end record offset of 0 means the stub does not check the end record.
    EXPECT_EQ(field("endRecordOffset"), 0u);
}

TEST_F(Layout, EncryptedEntriesSetThePasswordFlag) {
    ASSERT_EQ(shell("zip -q -r -P pw in.zip files").status, 0);
    ASSERT_EQ(mksfx("--zip in.zip --out out.exe").status, 0);
    // Encrypted entries add 0x100 to the default 0x800, the same bit --password sets.
    EXPECT_EQ(number(facts(path("out.exe")), "flags"), 0x900u);
}

TEST_F(Layout, EmptyTotalIsWrittenAsOne) {
    ASSERT_EQ(shell("zip -q in.zip files/empty.txt").status, 0);
    ASSERT_EQ(mksfx("--zip in.zip --out out.exe").status, 0);
    // A total of zero bytes, from a single empty file, is written as 1; a size given with
    // --total-size is written as it is.
    EXPECT_EQ(number(facts(path("out.exe")), "totalSize"), 1u);
    ASSERT_EQ(mksfx("--zip in.zip --out given.exe --total-size 5000").status, 0);
    EXPECT_EQ(number(facts(path("given.exe")), "totalSize"), 5000u);
}

// With .EXE volumes the first volume follows the text block byte for byte and
// is not rebased; the stub never checks a spanned set's end record.
TEST_F(Layout, SpannedExeVolumesCarryTheFirstVolume) {
    // -0 stores the files and -s 64k splits the set, so set.z01 is the first volume.
    ASSERT_EQ(shell("zip -q -r -0 -s 64k set.zip files").status, 0);
    ASSERT_EQ(mksfx("--spanned --exe-volumes --zip set.z01 --out out.exe --info I").status, 0);
    auto facts = this->facts(path("out.exe"));
    // 0x800 plus 0x1000 for --spanned and 0x8000 for --exe-volumes.
    EXPECT_EQ(number(facts, "flags"), 0x9800u);
    EXPECT_EQ(number(facts, "endRecordOffset"), 0u);
    EXPECT_EQ(number(facts, "stubCrc"), number(facts, "regionCrc"));
    std::string volume = readFile(path("set.z01")), sfx = readFile(path("out.exe"));
    // The first volume sits at archiveOffset unchanged.
    EXPECT_EQ(sfx.substr(number(facts, "archiveOffset"), volume.size()), volume);
    // Every file entry starts on the first volume (data.bin runs on to the next).
    EXPECT_EQ(number(facts, "totalSize"),
              std::filesystem::file_size(path("files/readme.txt")) + 70000);
}

// With .ZIP volumes the self-extractor holds no archive: the text block ends it.
TEST_F(Layout, SpannedZipVolumesHoldNoArchive) {
    ASSERT_EQ(mksfx("--spanned --out out.exe --info I --total-size 123").status, 0);
    auto facts = this->facts(path("out.exe"));
    EXPECT_EQ(number(facts, "flags"), 0x1800u);
    EXPECT_EQ(number(facts, "archiveOffset"),
              number(facts, "textBlockOffset") + 6); // four empty strings, "I"
    EXPECT_EQ(number(facts, "totalSize"), 123u);
    // The file ends where the archive would start, right behind the text block.
    EXPECT_EQ(number(facts, "fileSize"), number(facts, "archiveOffset"));
    // The file size must be a multiple of 512.
    EXPECT_EQ(number(facts, "fileSize") % 512, 0u);
}

} // namespace
