// The publisher's identity in a self-extractor's resources (--icon,
// --version-info, --elevation), read back by tools not written here: wrestool
// and icotool for the icon group and the manifest, Python's pefile for the
// version information and the PE checksum. The file stays a sound
// self-extractor (stub CRC, payload, archive), and bad input is refused with
// nothing written. Run with both stubs.
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "mksfx_test_support.h"

namespace {

// Four images as icotool makes them: 16, 32 and 48 pixels as bitmaps, 256
// pixels PNG-compressed; each size drawn differently.
const char* const MAKE_ICON =
    "for s in 16 32 48 256; do convert -size ${s}x${s} "
    "gradient:\"rgba($s,20,200,1)-rgba(250,$s,0,0.2)\" png32:p$s.png || exit 1; done && "
    "icotool -c -o app.ico p16.png p32.png p48.png -r p256.png";
#define VERSION_AND_LEVEL                                                                          \
    "--version-info FileVersion=3.1.4 --version-info 'ProductName=Example Product' "               \
    "--elevation requireAdministrator"
const char* const ALL_OPTIONS = "--icon app.ico " VERSION_AND_LEVEL;

class Identity : public MksfxTest {
  protected:
    void makeIcon() const {
        CommandResult made = shell(MAKE_ICON);
        ASSERT_EQ(made.status, 0) << made.output;
    }
    // One "name value" fact per line from resource_facts.py.
    std::vector<std::string> resourceFacts(const std::string& arguments) const {
        CommandResult result =
            shell("/usr/bin/python3 " + quote(std::string(FIXTURE_SCRIPTS) + "/resource_facts.py") +
                  " " + arguments);
        EXPECT_EQ(result.status, 0) << result.output;
        std::vector<std::string> lines;
        std::istringstream in(result.output);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // The self-extractor is still whole: its stub CRC matches, the PE checksum is
    // right, ZIP readers and --test accept it and the engine unzips it.
    void expectSound(const std::string& file) const {
        auto record = facts(path(file));
        EXPECT_EQ(number(record, "stubCrc"), number(record, "regionCrc"));
        EXPECT_EQ(record["archiveHead"], "504b0304");
        std::vector<std::string> version = resourceFacts("version " + quote(path(file)));
        EXPECT_EQ(version.empty() ? "" : version[0], "checksum ok");
        PeView view = objdump(path(file));
        ASSERT_FALSE(view.sections.empty());
        EXPECT_EQ(view.sections.back().name, "_tarvix_");
        expectReadersAccept(path(file), "");
        expectEngineReproduces(path(file), "files", "");
    }
    std::string manifest(const std::string& file) const {
        CommandResult m = shell("wrestool -x --raw --type=24 --name=1 " + quote(file));
        EXPECT_EQ(m.status, 0) << m.output;
        return m.output;
    }
};

TEST_F(Identity, IconGroupHoldsEveryImageOfTheIcoFile) {
    makeIcon();
    ASSERT_EQ(mksfx("--quiet --out out.exe --icon app.ico files").status, 0);
    // wrestool rebuilds an .ico from the group; icotool lists and unpacks both.
    CommandResult group =
        shell("wrestool -x --type=group_icon -o group.ico out.exe && "
              "icotool -l app.ico > a.txt && icotool -l group.ico > b.txt && "
              "mkdir a b && icotool -x -o a app.ico && icotool -x -o b group.ico");
    ASSERT_EQ(group.status, 0) << group.output;
    CommandResult listed = shell("diff a.txt b.txt");
    EXPECT_EQ(listed.status, 0) << listed.output;
    CommandResult images = shell("n=0; for f in a/*.png; do g=b/group${f#a/app}; "
                                 "cmp \"$f\" \"$g\" || exit 1; n=$((n+1)); done; echo $n");
    EXPECT_EQ(images.output, "4\n") << images.output;
    EXPECT_NE(shell("grep -c -- '--width=256 --height=256' b.txt").output, "0\n");
    // The images byte for byte, the PNG one included, and the group's fields.
    EXPECT_EQ(resourceFacts("icons app.ico out.exe"), std::vector<std::string>{"same 4"});
    // The stub's own images are gone: four icons, one group.
    CommandResult counted = shell("wrestool -l --type=icon out.exe | wc -l; "
                                  "wrestool -l --type=group_icon out.exe | wc -l");
    EXPECT_EQ(counted.output, "4\n1\n");
    expectSound("out.exe");
}

struct VersionCase {
    const char* name;
    const char* arguments;                    // --version-info options
    std::set<std::string> strings;            // "KEY=VALUE", as pefile reads them
    const char *fileVersion, *productVersion; // the fixed information
};

const VersionCase versionCases[] = {
    {"EveryKey",
     "--version-info FileVersion=1.2.3.4 --version-info ProductVersion=5.6 "
     "--version-info 'CompanyName=Example Ltd' --version-info 'ProductName=Example' "
     "--version-info 'FileDescription=Example setup' --version-info 'LegalCopyright=(c) 2025' "
     "--version-info OriginalFilename=setup.exe --version-info 'Comments=Made by mksfx'",
     {"FileVersion=1.2.3.4", "ProductVersion=5.6", "CompanyName=Example Ltd", "ProductName=Example",
      "FileDescription=Example setup", "LegalCopyright=(c) 2025", "OriginalFilename=setup.exe",
      "Comments=Made by mksfx"},
     "1.2.3.4",
     "5.6.0.0"},
    {"OneNumber", "--version-info FileVersion=7", {"FileVersion=7"}, "7.0.0.0", "0.0.0.0"},
    {"LargestParts",
     "--version-info=ProductVersion=65535.0.65535.1",
     {"ProductVersion=65535.0.65535.1"},
     "0.0.0.0",
     "65535.0.65535.1"},
    // Not numbers of 1 to 4 parts of 16 bits: the string alone.
    {"TextVersions",
     "--version-info 'FileVersion=2025 edition' --version-info ProductVersion=1.2.3.4.5 "
     "--version-info CompanyName=65536",
     {"FileVersion=2025 edition", "ProductVersion=1.2.3.4.5", "CompanyName=65536"},
     "0.0.0.0",
     "0.0.0.0"},
    {"UnicodeAndEmpty",
     "--version-info 'CompanyName=Société Ødegård ☃' --version-info Comments=",
     {"CompanyName=Société Ødegård ☃", "Comments="},
     "0.0.0.0",
     "0.0.0.0"},
};

class VersionInfo : public Identity, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionInfo, PefileReadsEveryStringAndTheFixedVersions) {
    const VersionCase& c = GetParam();
    ASSERT_EQ(mksfx(std::string("--quiet --out out.exe ") + c.arguments + " files").status, 0);
    std::vector<std::string> facts = resourceFacts("version out.exe");
    std::set<std::string> strings;
    std::vector<std::string> others;
    for (const std::string& f : facts)
        if (f.rfind("string ", 0) == 0)
            strings.insert(f.substr(7));
        else
            others.push_back(f);
    EXPECT_EQ(strings, c.strings);
    EXPECT_EQ(others,
              (std::vector<std::string>{"checksum ok", "resource 1 1033", "table 040904B0",
                                        "var Translation 0x0409 0x04b0", "signature 0xfeef04bd",
                                        std::string("fixed-file ") + c.fileVersion,
                                        std::string("fixed-product ") + c.productVersion}));
}

INSTANTIATE_TEST_SUITE_P(Identity, VersionInfo, ::testing::ValuesIn(versionCases), CaseName());

struct ElevationCase {
    const char* name;
    const char* level;
};

const ElevationCase elevationCases[] = {
    {"AsInvoker", "asInvoker"},
    {"HighestAvailable", "highestAvailable"},
    {"RequireAdministrator", "requireAdministrator"},
};

class Elevation : public Identity, public ::testing::WithParamInterface<ElevationCase> {};

TEST_P(Elevation, ManifestAsksForTheLevelAndKeepsEverythingElse) {
    const ElevationCase& c = GetParam();
    ASSERT_EQ(mksfx(std::string("--quiet --out out.exe --elevation ") + c.level + " files").status,
              0);
    std::string expected = manifest(stub);
    const std::string stubLevel = "level=\"asInvoker\"";
    size_t at = expected.find(stubLevel);
    ASSERT_NE(at, std::string::npos) << expected;
    expected.replace(at, stubLevel.size(), std::string("level=\"") + c.level + "\"");
    EXPECT_EQ(manifest(path("out.exe")), expected);
    // The stub's own level changes nothing: the same bytes as without the option.
    ASSERT_EQ(mksfx("--quiet --out plain.exe files").status, 0);
    bool same = shell("cmp out.exe plain.exe").status == 0;
    EXPECT_EQ(same, std::string(c.level) == "asInvoker");
    expectSound("out.exe");
}

INSTANTIATE_TEST_SUITE_P(Identity, Elevation, ::testing::ValuesIn(elevationCases), CaseName());

struct IconSizeCase {
    const char* name;
    const char* sizes; // PNG sizes icotool packs, "-r" before a PNG-compressed one
};

// A small icon shrinks the resource section in the file; a large one grows it
// past the next page, so that the relocations behind it move in memory too.
const IconSizeCase iconSizeCases[] = {
    {"OneBitmap", "p16.png"},
    {"LargeBitmaps", "p16.png p32.png p48.png p256.png"},
    {"OnlyPng", "-r p256.png"},
};

class IconSizes : public Identity, public ::testing::WithParamInterface<IconSizeCase> {};

TEST_P(IconSizes, SelfExtractorStaysSound) {
    makeIcon();
    ASSERT_EQ(shell(std::string("icotool -c -o sized.ico ") + GetParam().sizes).status, 0);
    CommandResult made =
        mksfx("--quiet --out out.exe --icon sized.ico " VERSION_AND_LEVEL " files");
    ASSERT_EQ(made.status, 0) << made.output;
    EXPECT_EQ(resourceFacts("icons sized.ico out.exe").size(), 1u);
    // The relocations still cover the same addresses, wherever their section went.
    CommandResult relocations =
        shell("x86_64-w64-mingw32-objdump -p " + quote(stub) +
              " | sed -n '/^PE File Base Relocations/,/Resource Directory/p' > a.txt && "
              "x86_64-w64-mingw32-objdump -p out.exe"
              " | sed -n '/^PE File Base Relocations/,/Resource Directory/p' > b.txt && "
              "test -s a.txt && cmp a.txt b.txt");
    EXPECT_EQ(relocations.status, 0) << relocations.output;
    // Only the resources and the relocations behind them move; the sections stay
    // in order, apart in memory and in the file.
    PeView before = objdump(stub), after = objdump(path("out.exe"));
    ASSERT_EQ(after.sections.size(), before.sections.size() + 1);
    uint64_t memoryEnd = 0, fileOffset = 0;
    for (size_t i = 0; i + 1 < after.sections.size(); i++) {
        const Section& s = after.sections[i];
        EXPECT_EQ(s.name, before.sections[i].name);
        if (s.name != ".rsrc" && s.name != ".reloc") {
            EXPECT_EQ(s.vma, before.sections[i].vma) << s.name;
            EXPECT_EQ(s.size, before.sections[i].size) << s.name;
        }
        EXPECT_EQ(s.vma % 0x1000, 0u) << s.name;
        EXPECT_GE(s.vma, memoryEnd) << s.name;
        memoryEnd = s.vma + s.size;
        if (!s.fileOffset) continue; // .bss
        EXPECT_GT(s.fileOffset, fileOffset) << s.name;
        fileOffset = s.fileOffset;
    }
    EXPECT_EQ(after.hex("SizeOfImage"), (after.sections.back().vma - after.hex("ImageBase") +
                                         after.sections.back().size + 0xFFF) /
                                            0x1000 * 0x1000);
    expectSound("out.exe");
}

INSTANTIATE_TEST_SUITE_P(Identity, IconSizes, ::testing::ValuesIn(iconSizeCases), CaseName());

TEST_F(Identity, ListShowsIconVersionAndLevel) {
    makeIcon();
    ASSERT_EQ(mksfx(std::string("--quiet --out out.exe ") + ALL_OPTIONS + " files").status, 0);
    CommandResult listed = shell(std::string(MKSFX_PATH) + " --list out.exe");
    EXPECT_EQ(listed.status, 0) << listed.output;
    for (const char* expected :
         {"  icon           16x16, 32x32, 48x48, 256x256 PNG\n",
          "  elevation      requireAdministrator\n", "  version        FileVersion = \"3.1.4\"\n",
          "                 ProductName = \"Example Product\"\n",
          "                 fixed file version 3.1.4.0, product version 0.0.0.0\n"})
        EXPECT_NE(listed.output.find(expected), std::string::npos)
            << "expected \"" << expected << "\" in:\n"
            << listed.output;
    ASSERT_EQ(mksfx("--quiet --out plain.exe files").status, 0);
    CommandResult plain = shell(std::string(MKSFX_PATH) + " --list plain.exe");
    for (const char* expected : {"  icon           32x32, 16x16\n", "  elevation      asInvoker\n",
                                 "  version        none\n"})
        EXPECT_NE(plain.output.find(expected), std::string::npos)
            << "expected \"" << expected << "\" in:\n"
            << plain.output;
}

struct IdentityRefusalCase {
    const char* name;
    const char* patch;     // Python statement on d, the bytes of app.ico, saved as bad.ico
    const char* arguments; // after "--out out.exe"
    int status;
    const char* message;
};

const IdentityRefusalCase refusalCases[] = {
    {"IcoEmpty", "d = d[:0]", "--icon bad.ico", 1, "bad.ico: too short for an icon file (0 bytes)"},
    {"IcoTruncatedDirectory", "d = d[:40]", "--icon bad.ico", 1,
     "bad.ico: the icon file is truncated: its directory of 4 images needs 70 bytes, the file "
     "has 40"},
    {"IcoTruncatedImage", "d = d[:-10]", "--icon bad.ico", 1, "runs past the end of the file"},
    {"IcoCursorType", "d[2] = 2", "--icon bad.ico", 1,
     "bad.ico: not an icon file (its type field is 2; icons have 1, cursors 2)"},
    {"IcoReservedNotZero", "d[0] = 1", "--icon bad.ico", 1,
     "bad.ico: not an icon file (its first two bytes are not zero)"},
    {"IcoNoImages", "d[4:6] = b'\\0\\0'", "--icon bad.ico", 1,
     "bad.ico: the icon file holds no images"},
    {"IcoOffsetPastEnd", "d[18:22] = (len(d) + 100).to_bytes(4, 'little')", "--icon bad.ico", 1,
     "bad.ico: image 1 ("},
    {"IcoImageNotAnImage", "o = int.from_bytes(d[18:22], 'little'); d[o:o+8] = bytes(8)",
     "--icon bad.ico", 1, "bad.ico: image 1 is neither a PNG image nor a bitmap"},
    {"IcoSizeDisagrees", "d[6] = 20", "--icon bad.ico", 1,
     "bad.ico: image 1: the directory says 20x16, the image is 16x16"},
    {"IcoMissing", "pass", "--icon missing.ico", 1, "missing.ico: No such file"},
    {"UnknownVersionKey", "pass", "--version-info Company=Example", 1,
     "--version-info Company=Example: unknown key \"Company\"; the keys are FileVersion, "
     "ProductVersion, CompanyName, ProductName, FileDescription, LegalCopyright, "
     "OriginalFilename, Comments"},
    {"VersionKeyTwice", "pass", "--version-info Comments=a --version-info Comments=b", 1,
     "--version-info Comments is given twice"},
    {"VersionWithoutValue", "pass", "--version-info Comments", 1, "give KEY=VALUE"},
    {"VersionNotUtf8", "pass", "--version-info $'Comments=caf\\xe9'", 1,
     "--version-info Comments: the value is not UTF-8 text"},
    {"VersionTooLong", "pass", "--version-info Comments=$(head -c 40000 /dev/zero | tr '\\0' x)", 1,
     "a version resource holds at most 65535"},
    {"UnknownLevel", "pass", "--elevation administrator", 1,
     "--elevation administrator: the levels are asInvoker, highestAvailable and "
     "requireAdministrator"},
    // With its relocation directory gone, the section behind the resources has
    // nothing that allows it to move.
    {"StubSectionCannotMove", "pass", "--icon app.ico --stub unmovable.exe", 1,
     "the stub's section .reloc lies behind its resources and cannot move"},
};

class IdentityRefusals : public Identity,
                         public ::testing::WithParamInterface<IdentityRefusalCase> {};

TEST_P(IdentityRefusals, RefusedWithTheReasonAndNothingWritten) {
    const IdentityRefusalCase& c = GetParam();
    makeIcon();
    CommandResult patched = shell("python3 -c \"d = bytearray(open('app.ico', 'rb').read()); " +
                                  std::string(c.patch) + "; open('bad.ico', 'wb').write(d)\"");
    ASSERT_EQ(patched.status, 0) << patched.output;
    resourceFacts("unmovable " + quote(stub) + " unmovable.exe");
    CommandResult result =
        shell("exec bash -c " + quote(std::string(MKSFX_PATH) + " --stub " + quote(stub) +
                                      " --quiet --out out.exe " + c.arguments + " files"));
    expectRefused(result, c.status, c.message);
}

INSTANTIATE_TEST_SUITE_P(Identity, IdentityRefusals, ::testing::ValuesIn(refusalCases), CaseName());

} // namespace
