// Archives that unzip reads although something lies outside them: bytes in
// front (a ZIP appended to another file, its offsets adjusted or not) or after
// the end record (a stray byte, padding). mksfx drops those bytes, says how
// many, and the self-extractor is as good as one made from the plain archive.
#include "mksfx_test_support.h"

namespace {

struct LenientCase {
    const char* name;
    const char* make;    // writes in.zip; plain.zip is zip's archive of "files"
    const char* dropped; // what mksfx says it dropped
};

const LenientCase lenientCases[] = {
    {"PrefixNotAdjusted", "cat files/readme.txt plain.zip > in.zip",
     "dropped 32 bytes in front of the archive"},
    {"PrefixAdjusted", "cat files/readme.txt plain.zip > in.zip && zip -qA in.zip",
     "dropped 32 bytes in front of the archive"},
    {"OneByteAfterEndRecord", "cp plain.zip in.zip && printf x >> in.zip",
     "dropped 1 byte after its end record"},
    {"PaddingAfterEndRecord", "cp plain.zip in.zip && head -c 4096 /dev/zero >> in.zip",
     "dropped 4096 bytes after its end record"},
    {"PrefixAndPadding", "(cat files/readme.txt plain.zip; head -c 100 /dev/zero) > in.zip",
     "dropped 32 bytes in front of the archive and 100 bytes after its end record"},
    {"PrefixWithComment",
     "echo 'A comment.' | zip -qz plain.zip && cat files/readme.txt plain.zip > in.zip",
     "dropped 32 bytes in front of the archive"},
    {"AnotherSelfExtractor", "\"$MKSFX\" --stub \"$STUB\" --zip plain.zip --out in.zip",
     " bytes in front of the archive\n"}, // nothing behind: the archive ends the file
};

void PrintTo(const LenientCase& c, std::ostream* out) {
    *out << c.make;
}

class LenientZip : public MksfxTest, public ::testing::WithParamInterface<LenientCase> {};

TEST_P(LenientZip, DropsWhatLiesOutsideTheArchive) {
    const LenientCase& c = GetParam();
    CommandResult made = shell("export STUB=" + quote(stub) + " MKSFX=" + quote(MKSFX_PATH) +
                               "; zip -q -r plain.zip files && " + c.make);
    ASSERT_EQ(made.status, 0) << made.output;
    CommandResult built = mksfx("--zip in.zip --out out.exe");
    ASSERT_EQ(built.status, 0) << built.output;
    EXPECT_NE(built.output.find("mksfx: in.zip: dropped "), std::string::npos) << built.output;
    EXPECT_NE(built.output.find(c.dropped), std::string::npos) << built.output;
    expectReadersAccept("out.exe", "");
    expectEngineReproduces("out.exe", "files", "");
}

INSTANTIATE_TEST_SUITE_P(, LenientZip, ::testing::ValuesIn(lenientCases), CaseName());

// An archive without entries, behind a prefix, is taken as well.
TEST_F(LenientZip, EmptyArchiveBehindAPrefix) {
    ASSERT_EQ(shell("{fixture} empty plain.zip && cat files/readme.txt plain.zip > in.zip").status,
              0);
    CommandResult built = mksfx("--zip in.zip --out out.exe");
    ASSERT_EQ(built.status, 0) << built.output;
    EXPECT_NE(built.output.find("dropped 32 bytes in front"), std::string::npos) << built.output;
    CommandResult tested = shell(std::string(MKSFX_PATH) + " --test out.exe");
    EXPECT_NE(tested.output.find("No errors in 0 entries"), std::string::npos) << tested.output;
}

} // namespace
