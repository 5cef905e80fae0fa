// Spanned sets made by mksfx and unzipped by sfxrun from simulated removable
// media: each volume on a disk of its own with its "PKBACK# n" label, the second
// disk put in when the engine asks for it. The set is zip's split archive of the
// test tree, cut so that an entry's data runs on from the first volume to the next.
#include <filesystem>

#include "mksfx_test_support.h"

namespace {

struct SpannedCase {
    const char* name;
    const char* options;   // mksfx options besides --spanned
    const char* extension; // of the volume files on each disk
};

const SpannedCase spannedCases[] = {
    // The first volume follows the text block inside SETUP.EXE; nothing may follow it.
    {"ExeVolumes", "--exe-volumes --zip set.z01", "EXE"},
    {"ExeVolumesWithoutTextBlock", "--exe-volumes --zip set.z01 --no-text-block", "EXE"},
    {"ZipVolumes", "", "ZIP"},
};

void PrintTo(const SpannedCase& c, std::ostream* out) {
    *out << c.options;
}

class SpannedRun : public MksfxTest, public ::testing::WithParamInterface<SpannedCase> {};

TEST_P(SpannedRun, UnzipsAcrossTwoDisks) {
    const SpannedCase& c = GetParam();
    ASSERT_EQ(shell("zip -q -r -0 -s 64k set.zip files && mkdir disk1 disk2 unzipped").status, 0);
    CommandResult built = mksfx(std::string("--spanned --out disk1/SETUP.EXE ") + c.options);
    ASSERT_EQ(built.status, 0) << built.output;
    std::string ext = c.extension;
    if (ext == "EXE") {
        EXPECT_EQ(std::filesystem::file_size(path("disk1/SETUP.EXE")),
                  number(facts(path("disk1/SETUP.EXE")), "archiveOffset") +
                      std::filesystem::file_size(path("set.z01")));
    } else {
        ASSERT_EQ(shell("cp set.z01 disk1/SETUP.ZIP").status, 0);
    }
    ASSERT_EQ(shell("cp set.zip disk2/SETUP." + ext).status, 0);
    CommandResult unzipped =
        shell(std::string(SFXRUN_PATH) +
              " --drive C=unzipped --medium 'A=disk1=PKBACK# 001' --medium 'A=disk2=PKBACK# 002'"
              " --answers 'ok insert A:2' disk1/SETUP.EXE '/AUTO C:\\x' </dev/null");
    EXPECT_NE(unzipped.output.find("Please insert disk 2"), std::string::npos) << unzipped.output;
    EXPECT_NE(unzipped.output.find("unzipped successfully"), std::string::npos) << unzipped.output;
    EXPECT_EQ(shell("diff -r files unzipped/x/files").status, 0);
}

INSTANTIATE_TEST_SUITE_P(, SpannedRun, ::testing::ValuesIn(spannedCases), CaseName());

} // namespace
