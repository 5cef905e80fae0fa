// Every input mksfx refuses: a clear message, status 1 (2 for a usage error),
// and no output file, not even a partial one.
#include <filesystem>
#include <fstream>

#include "mksfx_test_support.h"

namespace {

// One refused run: prepare builds the input, arguments go to mksfx, and the run must end with
// status and print message.
struct RefusalCase {
    const char* name;
    const char* prepare;   // shell command run in the scratch folder first
    const char* arguments; // after "--stub STUB"; a later --stub wins
    int status;
    // Matched as a substring of the combined output, not the whole text.
    const char* message;
};

// Tiny archives that are only an end record, in hex.
#define END_RECORD_ZIP64_MARKERS                                                                   \
    "504b0506"                                                                                     \
    "0000"                                                                                         \
    "0000"                                                                                         \
    "ffff"                                                                                         \
    "ffff"                                                                                         \
    "ffffffff"                                                                                     \
    "ffffffff"                                                                                     \
    "0000"
// Like the macro above, written as hex digits that the case's prepare command turns into bytes
// with xxd -r -p; the adjacent string literals join into one word for echo.
#define END_RECORD_DISK_TWO                                                                        \
    "504b0506"                                                                                     \
    "01000100"                                                                                     \
    "00000000"                                                                                     \
    "00000000"                                                                                     \
    "00000000"                                                                                     \
    "0000"

// Each case runs in a fresh scratch folder. Prepare commands may use $STUB and $MKSFX, exported by
// LeaveNoOutput, and {fixture}, expanded by shell; "true" prepares nothing. In Name201, printf
// 'd%.0s' $(seq 100) prints d once per argument, so the stored name is 6 ("files/") + 100 + 1 + 94
// = 201 bytes, one over 200. In TooManyEntries the folder many plus its 65535 files make 65536
// entries.
const RefusalCase refusalCases[] = {
    {"NotAZip", "head -c 3000 files/sub/data.bin > in.zip", "--zip in.zip --out out.exe", 1,
     "not a ZIP file"},
    {"EmptyFile", ": > in.zip", "--zip in.zip --out out.exe", 1, "not a ZIP file"},
    {"MissingZip", "true", "--zip missing.zip --out out.exe", 1, "missing.zip: No such file"},
    {"ZipIsAFolder", "true", "--zip files --out out.exe", 1, "files: Is a directory"},
    {"SpannedFirstVolumeNotAVolume", "true",
     "--spanned --exe-volumes --zip files/readme.txt --out out.exe", 1,
     "not the first volume of a spanned set"},
    // Zip64 that fits is taken (zip64_fit_test.cpp); what needs it is refused.
    {"Zip64EntryOf5GiB", "{fixture} zip64-huge-entry in.zip", "--zip in.zip --out out.exe", 1,
     "the ZIP needs Zip64: \"big.bin\" is 4 GiB or larger"},
    {"Zip64With70000Entries", "{fixture} zip64-many-entries in.zip", "--zip in.zip --out out.exe",
     1, "the ZIP needs Zip64: 70000 entries"},
    {"Zip64Markers", "echo " END_RECORD_ZIP64_MARKERS " | xxd -r -p > in.zip",
     "--zip in.zip --out out.exe", 1, "Zip64 archives are not supported"},
    {"SplitArchive", "zip -q -r -0 -s 64k in.zip files", "--zip in.zip --out out.exe", 1,
     "multi-disk"},
    {"EndRecordOfDiskTwo", "echo " END_RECORD_DISK_TWO " | xxd -r -p > in.zip",
     "--zip in.zip --out out.exe", 1, "multi-disk"},
    {"MethodBzip2", "{fixture} bzip2 in.zip", "--zip in.zip --out out.exe", 1,
     "compression method 12; only stored (0), deflated (8), LZMA (14) and XZ (95)"},
    {"CentralName201", "{fixture} name201 in.zip", "--zip in.zip --out out.exe", 1,
     "central name of entry \"bbbb"},
    {"LocalName201", "{fixture} local-name-201 in.zip", "--zip in.zip --out out.exe", 1,
     "local name of entry \"nnnn"},
    {"DataBetweenEntryAndCentralDirectory", "{fixture} gap-before-central in.zip",
     "--zip in.zip --out out.exe", 1,
     "there is data between the last entry and the central directory"},
    {"LocalNameDiffers", "{fixture} local-name-differs in.zip", "--zip in.zip --out out.exe", 1,
     "disagrees with the central directory"},
    {"DescriptorWithoutSignature", "{fixture} descriptor-unsigned in.zip",
     "--zip in.zip --out out.exe", 1, "data descriptor without signature"},
    {"DirectoryWithData", "{fixture} directory-with-data in.zip", "--zip in.zip --out out.exe", 1,
     "directory entry \"dir/\" carries data"},
    {"StubHeadersFull", "zip -q -r in.zip files && {fixture} stub-no-room bad.exe \"$STUB\"",
     "--zip in.zip --out out.exe --stub bad.exe", 1, "stub has no room for another section header"},
    {"StubRawDataAfterTable",
     "zip -q -r in.zip files && {fixture} stub-raw-data-early bad.exe \"$STUB\"",
     "--zip in.zip --out out.exe --stub bad.exe", 1, "stub has no room for another section header"},
    {"StubSigned", "zip -q -r in.zip files && {fixture} stub-signed bad.exe \"$STUB\"",
     "--zip in.zip --out out.exe --stub bad.exe", 1, "the stub is signed"},
    {"StubWithoutRecord", "zip -q -r in.zip files && {fixture} stub-no-record bad.exe \"$STUB\"",
     "--zip in.zip --out out.exe --stub bad.exe", 1, "no configuration record"},
    {"StubOtherMagic", "zip -q -r in.zip files && {fixture} stub-other-magic bad.exe \"$STUB\"",
     "--zip in.zip --out out.exe --stub bad.exe", 1, "not a PE32 or PE32+ executable"},
    {"StubCrossedMagic", "zip -q -r in.zip files && {fixture} stub-crossed-magic bad.exe \"$STUB\"",
     "--zip in.zip --out out.exe --stub bad.exe", 1, "executable for another machine"},
    {"StubArm64", "zip -q -r in.zip files && {fixture} stub-arm64 bad.exe \"$STUB\"",
     "--zip in.zip --out out.exe --stub bad.exe", 1, "for another machine (type 0xAA64)"},
    {"StubDll", "zip -q -r in.zip files && {fixture} stub-dll bad.exe \"$STUB\"",
     "--zip in.zip --out out.exe --stub bad.exe", 1, "a DLL, not a program"},
    {"StubNotAnExecutable", "zip -q -r in.zip files", "--zip in.zip --out out.exe --stub in.zip", 1,
     "not an executable"},
    {"StubIsSelfExtractor",
     "zip -q -r in.zip files && \"$MKSFX\" --stub \"$STUB\" --zip in.zip --out sfx.exe",
     "--zip in.zip --out out.exe --stub sfx.exe", 1, "self-extractor already"},
    // Files and folders: everything is checked before anything is read or written.
    {"PathMissing", "true", "--out out.exe files missing", 1, "missing: No such file"},
    {"LinkToNothing", "ln -s nowhere files/sub/dangling", "--out out.exe files", 1,
     "files/sub/dangling: a symbolic link to nothing"},
    {"LinkLoop", "ln -s .. files/sub/up", "--out out.exe files", 1,
     "files/sub/up: a symbolic link loop"},
    {"NotAFileOrFolder", "mkfifo files/pipe", "--out out.exe files", 1,
     "files/pipe: neither a file nor a folder"},
    {"Name201",
     "mkdir -p files/$(printf 'd%.0s' $(seq 100)) && : > files/$(printf 'd%.0s' $(seq "
     "100))/$(printf 'f%.0s' $(seq 94))",
     "--out out.exe files", 1, "bytes long; the self-extractor's limit is 200"},
    {"UnsafeDots", ": > 'files/sub/.. '", "--out out.exe files", 1, "as unsafe"},
    {"BackslashInName", ": > 'files/back\\slash'", "--out out.exe files", 1,
     "which the self-extractor takes for a folder separator"},
    {"NameNotUtf8", ": > \"files/$(printf 'caf\\351')\"", "--out out.exe files", 1,
     "the name is not UTF-8"},
    // An overlong form: the stub would not take it as UTF-8 despite the flag.
    {"NameOverlongUtf8", ": > \"files/$(printf 'caf\\303\\251\\300\\257')\"", "--out out.exe files",
     1, "the name is not UTF-8"},
    {"RenamedOntoAnotherName", ": > 'files/a:b' && : > files/a_b", "--out out.exe files", 1,
     "files/a_b: the self-extractor writes it on Windows as \"files/a_b\", the name of "
     "files/a:b"},
    {"NamesDifferingInCase", ": > files/README.TXT", "--out out.exe files", 1,
     "files/readme.txt: its name differs from files/README.TXT only in case"},
    {"FileOf4GiB", "truncate -s 4G files/huge.bin", "--out out.exe files", 1,
     "files/huge.bin: the file is 4 GiB or larger"},
    {"TooManyEntries",
     "mkdir many && cd many && python3 -c 'import os\nfor i in range(65535): "
     "open(\"%05d\" % i, \"w\")'",
     "--out out.exe many", 1, "more than 65535 files and folders"},
    {"SameStoredName", "mkdir other && cp files/readme.txt other/",
     "--out out.exe files/readme.txt other/readme.txt", 1,
     "other/readme.txt: another given path is stored under the same name \"readme.txt\""},
    {"EmptyPassword", ": > pw", "--out out.exe --encrypt --password-file pw files", 1,
     "pw: the password (the file's first line) is empty"},
    {"PasswordNotAscii", "printf 'p\\303\\251\\n' > pw",
     "--out out.exe --encrypt --password-file pw files", 1, "outside printable ASCII"},
    {"EncryptWithoutPassword", "true", "--out out.exe --encrypt files", 2,
     "--encrypt and --password-file go together"},
    {"ZipAndFiles", "zip -q -r in.zip files", "--zip in.zip --out out.exe files", 2,
     "either --zip or files"},
    {"LevelOutOfRange", "true", "--out out.exe --level 13 files", 2, "not a level from 0 to 12"},
    {"MtimeNotATime", "true", "--out out.exe --mtime yesterday files", 2, "not a time"},
    {"ThreadsZero", "true", "--out out.exe --threads 0 files", 2,
     "not a number of threads from 1 to 256: 0"},
    {"ThreadsWithZip", "zip -q -r in.zip files", "--zip in.zip --out out.exe --threads 2", 2,
     "apply to files and folders"},
    {"LevelWithZip", "zip -q -r in.zip files", "--zip in.zip --out out.exe --level 9", 2,
     "apply to files and folders"},
    {"MethodWithZip", "zip -q -r in.zip files", "--zip in.zip --out out.exe --method xz", 2,
     "apply to files and folders"},
    {"MethodUnknown", "true", "--out out.exe --method bzip2 files", 2,
     "not a method (deflate, lzma, xz or smallest): bzip2"},
    {"LevelWithLzma", "true", "--out out.exe --method lzma --level 9 files", 2,
     "--level is deflate's"},
    {"DictionaryWithDeflate", "true", "--out out.exe --dictionary 1M files", 2,
     "--dictionary goes with --method lzma, xz or smallest"},
    {"DictionaryTooSmall", "true", "--out out.exe --method xz --dictionary 4095 files", 2,
     "not a dictionary size from 4K to 64M: 4095"},
    {"DictionaryTooLarge", "true", "--out out.exe --method xz --dictionary 65537K files", 2,
     "not a dictionary size from 4K to 64M"},
    {"TextWithoutTextBlock", "zip -q -r in.zip files",
     "--zip in.zip --out out.exe --no-text-block --info x", 2,
     "--no-text-block excludes the text options"},
    {"UnknownOption", "zip -q -r in.zip files", "--zip in.zip --out out.exe --bogus", 2,
     "unknown option --bogus"},
    {"MissingOutput", "zip -q -r in.zip files", "--zip in.zip", 2, "are required"},
};

// GoogleTest prints the parameter with this in failure messages, showing the arguments instead of
// the struct's bytes.
void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.arguments;
}

class Refusals : public MksfxTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, LeaveNoOutput) {
    const RefusalCase& c = GetParam();
    CommandResult prepared =
        shell("export STUB=" + quote(stub) + " MKSFX=" + quote(MKSFX_PATH) + "; " + c.prepare);
    // A failing prepare is a setup error and stops the case before mksfx runs.
    ASSERT_EQ(prepared.status, 0) << prepared.output;
    expectRefused(mksfx(c.arguments), c.status, c.message);
}

// The empty prefix and CaseName give names such as Refusals/LeaveNoOutput/NotAZip.
INSTANTIATE_TEST_SUITE_P(, Refusals, ::testing::ValuesIn(refusalCases), CaseName());

struct TextCase {
    const char* option;
    // The longest text the option takes, in characters.
    size_t limit;
};

// For --reserved, 1251 characters plus the five terminators fill the 1256-byte block.
const TextCase textCases[] = {
    {"--folder", 260}, {"--prompt", 513}, {"--caption", 64}, {"--info", 511}, {"--reserved", 1251}};

void PrintTo(const TextCase& c, std::ostream* out) {
    *out << c.option;
}

class TextLimits : public MksfxTest, public ::testing::WithParamInterface<TextCase> {};

// At its limit a text is taken; one character more is refused. The reserved
// string has only the block's limit: 1256 bytes with the five terminators.
TEST_P(TextLimits, OneCharacterMoreIsRefused) {
    const TextCase& c = GetParam();
    ASSERT_EQ(shell("zip -q -r in.zip files").status, 0);
    std::string option = std::string(c.option) + " ";
    // fits.exe does not start with out.exe, so it does not trip expectRefused's check for leftover
    // files.
    CommandResult fits = mksfx("--zip in.zip --out fits.exe " + option + std::string(c.limit, 'x'));
    EXPECT_EQ(fits.status, 0) << fits.output;
    CommandResult over =
        mksfx("--zip in.zip --out out.exe " + option + std::string(c.limit + 1, 'x'));
    // The message names the block limit 1256 for --reserved and the option's own limit for the
    // others.
    expectRefused(over, 1,
                  "the limit is " +
                      std::to_string(std::string(c.option) == "--reserved" ? 1256 : c.limit));
}

INSTANTIATE_TEST_SUITE_P(, TextLimits, ::testing::ValuesIn(textCases),
                         [](const ::testing::TestParamInfo<TextCase>& info) {
                             // Skipping "--" leaves names such as folder or info; GoogleTest
                             // accepts only letters, digits and underscores in parameter names.
                             return std::string(info.param.option + 2);
                         });

// expectRefused does not fit here, since out.exe exists on purpose; a text file given as --zip is
// refused with status 1 and must not touch it.
TEST_F(MksfxTest, RefusalKeepsAnExistingOutput) {
    std::ofstream(path("out.exe")) << "an older file";
    CommandResult refused = mksfx("--zip files/readme.txt --out out.exe");
    EXPECT_EQ(refused.status, 1);
    std::ifstream kept(path("out.exe"));
    // The extra parentheses keep this a variable definition rather than a function declaration.
    std::string content((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "an older file");
}

} // namespace
