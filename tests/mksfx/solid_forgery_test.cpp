// A solid AES self-extractor altered without its password (one inner file
// replaced through the counter mode's key stream, its CRC-32 made right, the
// authentication code left as it was): the engine finds out before it writes
// anything, so nothing from the entry reaches the disk, a file it would have
// replaced keeps its content, and installer mode starts no program.
#include "mksfx_test_support.h"

namespace {

class SolidForgery : public MksfxTest {};

TEST_F(SolidForgery, NothingOfAForgedEntryReachesTheDisk) {
    ASSERT_EQ(trees("make methods tree").status, 0);
    ASSERT_EQ(shell("echo 'open sesame' > pw").status, 0);
    for (bool installer : {false, true}) {
        SCOPED_TRACE(installer ? "installer mode" : "plain");
        std::string run = installer ? " --run tree/bin/program.exe" : "";
        for (const char* built :
             {"--out plain.exe", "--out setup.exe --encrypt --password-file pw"})
            ASSERT_EQ(mksfx(std::string("--quiet --solid tree ") + built + run).status, 0);
        CommandResult forged =
            shell("python3 " + quote(std::string(FIXTURE_SCRIPTS) + "/forge_solid.py") +
                  " plain.exe setup.exe "
                  "tree/bin/program.exe forged.exe");
        ASSERT_EQ(forged.status, 0) << forged.output;
        EXPECT_EQ(mksfx("--test forged.exe --password-file pw").status, 1);

        ASSERT_EQ(
            shell("rm -rf t && mkdir -p t/x/tree/bin && echo precious > t/x/tree/bin/program.exe")
                .status,
            0);
        CommandResult unzipped =
            shell(std::string(SFXRUN_PATH) +
                  " --drive C=t --password-file pw --answers yes,yes,yes,yes,yes,yes,yes,yes "
                  "forged.exe '/AUTO C:\\x' </dev/null");
        EXPECT_EQ(unzipped.status, 2) << unzipped.output;
        EXPECT_NE(unzipped.output.find("authentication"), std::string::npos) << unzipped.output;
        EXPECT_EQ(unzipped.output.find("\nrun: \""), std::string::npos) << unzipped.output;
        CommandResult left = shell("cd t && find . -type f");
        EXPECT_EQ(left.output, "./x/tree/bin/program.exe\n");
        EXPECT_EQ(shell("grep -qx precious t/x/tree/bin/program.exe").status, 0);

        // The same file unaltered unzips: the forgery, not the way of checking, fails.
        ASSERT_EQ(shell("rm -rf t && mkdir t").status, 0);
        CommandResult whole = shell(std::string(SFXRUN_PATH) +
                                    " --drive C=t --password-file pw setup.exe '/AUTO C:\\x' "
                                    "</dev/null");
        EXPECT_EQ(whole.status, 0) << whole.output;
        EXPECT_EQ(shell("cmp tree/bin/program.exe t/x/tree/bin/program.exe").status, 0);
    }
}

} // namespace
