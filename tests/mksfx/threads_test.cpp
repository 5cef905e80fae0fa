// The archive does not depend on how many threads compress it: one, four and
// the default (one per processor) give the same file byte for byte, by every
// method and with --solid. Encrypted
// archives differ in their random salts alone, so with threads they are checked
// by opening them; a refusal names the first bad file in list order.
#include "mksfx_test_support.h"

namespace {

struct ThreadsCase {
    const char* name;
    const char* tree; // source_trees.py's kind
    const char* options;
    bool zipReaders; // every ZIP reader takes the entries
};

// The LZMA family's cases: --solid's stream cut into blocks that liblzma encodes
// on the threads (a small dictionary makes them small: five here), and --method
// smallest's entries.
const ThreadsCase threadsCases[] = {
    {"Level12", "many", "", true},
    {"LevelList", "many", "--level 1,9,12", true},
    {"Solid", "blocks", "--solid --dictionary 32K", false},
    {"Smallest", "blocks", "--method smallest --dictionary 32K", false},
};

void PrintTo(const ThreadsCase& c, std::ostream* out) {
    *out << c.options;
}

const char* const threadOptions[] = {"--threads 1", "--threads 4", ""};

class Threads : public MksfxTest, public ::testing::WithParamInterface<ThreadsCase> {};

// Each build goes to a folder of its own, as the solid entry is named after the file.
TEST_P(Threads, SameArchiveWhateverTheNumber) {
    const ThreadsCase& c = GetParam();
    ASSERT_EQ(trees(std::string("make ") + c.tree + " tree").status, 0);
    int built = 0;
    for (const char* threads : threadOptions) {
        SCOPED_TRACE(threads);
        std::string folder = "t" + std::to_string(++built);
        ASSERT_EQ(shell("mkdir " + folder).status, 0);
        CommandResult run =
            mksfx("--quiet --out " + folder + "/setup.exe tree " + threads + " " + c.options);
        ASSERT_EQ(run.status, 0) << run.output;
        if (built > 1) {
            EXPECT_EQ(shell("cmp t1/setup.exe " + folder + "/setup.exe").status, 0);
        }
    }
    if (c.zipReaders) {
        expectReadersAccept("t2/setup.exe", "");
    } else {
        CommandResult tested = mksfx("--test t2/setup.exe");
        EXPECT_EQ(tested.status, 0) << tested.output;
    }
    expectEngineReproduces("t2/setup.exe", "tree", "");
}

INSTANTIATE_TEST_SUITE_P(, Threads, ::testing::ValuesIn(threadsCases), CaseName());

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
