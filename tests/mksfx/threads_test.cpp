// The archive does not depend on how many threads compress it: one, four and
// the default (one per processor) give the same file byte for byte. Encrypted
// archives differ in their random salts alone, so with threads they are checked
// by opening them; a refusal names the first bad file in list order.
#include "mksfx_test_support.h"

namespace {

struct LevelCase {
    const char* name;
    const char* options;
};

const LevelCase levelCases[] = {
    {"Level12", ""},
    {"LevelList", "--level 1,9,12"},
};

void PrintTo(const LevelCase& c, std::ostream* out) {
    *out << c.options;
}

const char* const threadOptions[] = {"--threads 1", "--threads 4", ""};

class Threads : public MksfxTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(Threads, SameArchiveWhateverTheNumber) {
    ASSERT_EQ(trees("make many tree").status, 0);
    int built = 0;
    for (const char* threads : threadOptions) {
        SCOPED_TRACE(threads);
        std::string out = "out" + std::to_string(++built) + ".exe";
        CommandResult run = mksfx(std::string("--quiet --out ") + out + " tree " + threads + " " +
                                  GetParam().options);
        ASSERT_EQ(run.status, 0) << run.output;
        if (built > 1) {
            EXPECT_EQ(shell("cmp out1.exe " + out).status, 0);
        }
    }
    expectReadersAccept("out2.exe", "");
    expectEngineReproduces("out2.exe", "tree", "");
}

INSTANTIATE_TEST_SUITE_P(, Threads, ::testing::ValuesIn(levelCases), CaseName());

// Both ciphers draw on the calling thread while the workers compress; 7z and the
// engine unpack the tree again.
TEST_F(MksfxTest, EncryptedWithThreads) {
    ASSERT_EQ(trees("make many tree").status, 0);
    ASSERT_EQ(shell("echo 'open sesame' > pw").status, 0);
    for (std::string cipher : {"--encrypt", "--encrypt-traditional"}) {
        SCOPED_TRACE(cipher);
        CommandResult built =
            mksfx("--quiet --threads 4 --out out.exe --password-file pw " + cipher + " tree");
        ASSERT_EQ(built.status, 0) << built.output;
        expectReadersAccept("out.exe", "open sesame", cipher == "--encrypt");
        CommandResult unpacked =
            shell("rm -rf by7z && 7z x -y -bd -popen\\ sesame -oby7z -tzip out.exe");
        EXPECT_EQ(unpacked.status, 0) << unpacked.output;
        CommandResult same = trees("same tree by7z/tree");
        EXPECT_EQ(same.status, 0) << same.output;
        expectEngineReproduces("out.exe", "tree", "pw");
    }
}

// Reading /proc/self/mem from its start fails even for root, whom no file mode
// stops. The later bad file may well fail first on another thread.
TEST_F(MksfxTest, RefusalNamesTheFirstBadFileWhateverTheThreads) {
    ASSERT_EQ(trees("make many tree").status, 0);
    ASSERT_EQ(
        shell("ln -s /proc/self/mem tree/d03/bad && ln -s /proc/self/mem tree/d16/bad").status, 0);
    for (const char* threads : threadOptions) {
        SCOPED_TRACE(threads);
        expectRefused(mksfx(std::string("--out out.exe tree ") + threads), 1,
                      "mksfx: tree/d03/bad: Input/output error\n");
    }
}

} // namespace
