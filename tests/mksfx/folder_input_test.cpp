// Self-extractors made by mksfx from files and folders: every output must be an
// ordinary ZIP file to unzip, 7z and Python's zipfile, pass mksfx --test, and
// unzip through sfxrun into the input tree again, byte for byte, with its times.
#include "mksfx_test_support.h"

namespace {

struct TreeCase {
    const char* name;
    const char* kind;    // source_trees.py's tree
    const char* options; // for mksfx
};

const TreeCase treeCases[] = {
    {"EmptyFolders", "empty-folders", ""},
    {"DeepPaths", "deep-paths", ""},
    {"ZeroByteFiles", "zero-bytes", ""},
    {"Incompressible", "incompressible", ""},
    {"NonAsciiNames", "non-ascii", ""},
    {"Mixed", "mixed", ""},
    {"MixedStored", "mixed", "--level 0"},
    {"MixedSeveralLevels", "mixed", "--level 1,6,12"},
    {"MixedWithTextAndFlags", "mixed",
     "--info 'From a folder.' --overwrite --no-crc-after-headers"},
};

void PrintTo(const TreeCase& c, std::ostream* out) {
    *out << c.kind << " " << c.options;
}

class FolderInput : public MksfxTest, public ::testing::WithParamInterface<TreeCase> {};

TEST_P(FolderInput, ReadersAndTheEngineReproduceTheTree) {
    const TreeCase& c = GetParam();
    ASSERT_EQ(trees("make " + std::string(c.kind) + " tree").status, 0);
    CommandResult built = mksfx(std::string("--out out.exe tree ") + c.options);
    ASSERT_EQ(built.status, 0) << built.output;
    expectReadersAccept("out.exe", "");
    expectEngineReproduces("out.exe", "tree", "");
}

INSTANTIATE_TEST_SUITE_P(, FolderInput, ::testing::ValuesIn(treeCases), CaseName());

// Each path is stored under its own name; the UTF-8 flag (0x800) marks exactly
// the non-ASCII names.
TEST_F(MksfxTest, NamesAreStoredRelativeToEachPathsParent) {
    ASSERT_EQ(trees("make non-ascii tree").status, 0);
    CommandResult built = mksfx("--out out.exe tree/日本語 files/readme.txt files/sub/");
    ASSERT_EQ(built.status, 0) << built.output;
    CommandResult listed = shell("unzip -Z1 out.exe | tr '\\n' ' '");
    EXPECT_EQ(listed.output,
              "日本語/ 日本語/ファイル.txt readme.txt sub/ sub/data.bin sub/deeper/ ");
    EXPECT_NE(built.output.find("mksfx: note: 2 names are not ASCII; "), std::string::npos)
        << built.output;
    CommandResult flags = trees("times out.exe");
    EXPECT_NE(flags.output.find("日本語/ファイル.txt 800 "), std::string::npos) << flags.output;
    EXPECT_NE(flags.output.find("readme.txt 0 "), std::string::npos) << flags.output;
}

// Names Windows cannot hold are taken; mksfx says how the stub will write them,
// and the engine writes them so.
TEST_F(MksfxTest, NamesWindowsCannotHoldAreTakenWithANote) {
    ASSERT_EQ(shell("mkdir -p w/src 'w/dir ' && : > 'w/notes 12:30.txt' && : > w/src/aux.c && "
                    ": > 'w/a?b.txt' && : > w/trail. && : > 'w/dir /f' && : > w/plain.txt")
                  .status,
              0);
    CommandResult built = mksfx("--out out.exe w");
    ASSERT_EQ(built.status, 0) << built.output;
    EXPECT_NE(built.output.find("mksfx: note: Windows cannot hold 6 names as stored; the "
                                "self-extractor writes \"w/a?b.txt\" as \"w/a_b.txt\" and so on"),
              std::string::npos)
        << built.output;
    CommandResult unzipped = shell("mkdir t && " + std::string(SFXRUN_PATH) +
                                   " --drive C=t out.exe '/AUTO C:\\x' </dev/null && "
                                   "cd t/x/w && find . | LC_ALL=C sort | tr '\\n' ' '");
    EXPECT_NE(unzipped.output.find(". ./a_b.txt ./dir_ ./dir_/f ./notes 12_30.txt ./plain.txt "
                                   "./src ./src/_aux.c ./trail_ "),
              std::string::npos)
        << unzipped.output;
}

TEST_F(MksfxTest, TwoBuildsOfTheSameTreeAreIdentical) {
    ASSERT_EQ(trees("make mixed tree").status, 0);
    ASSERT_EQ(mksfx("--out one.exe tree").status, 0);
    ASSERT_EQ(shell("cp -r tree copy && touch -a tree/src/file01.c").status, 0);
    ASSERT_EQ(mksfx("--out two.exe tree").status, 0);
    EXPECT_EQ(shell("cmp one.exe two.exe").status, 0);
    // A build into the tree leaves the earlier output out.
    ASSERT_EQ(mksfx("--out tree/inside.exe tree").status, 0);
    ASSERT_EQ(mksfx("--out tree/inside.exe tree").status, 0);
    EXPECT_EQ(shell("unzip -Z1 tree/inside.exe | grep -c inside.exe").output, "0\n");
}

// SOURCE_DATE_EPOCH clamps later times to it; --mtime sets every time.
TEST_F(MksfxTest, TimesFollowSourceDateEpochAndMtime) {
    ASSERT_EQ(trees("make zero-bytes tree").status, 0);
    ASSERT_EQ(shell("touch -d '2030-01-01 12:00:00' tree/sub/not-empty.txt").status, 0);
    ASSERT_EQ(shell("TZ=UTC SOURCE_DATE_EPOCH=1800000000 " + std::string(MKSFX_PATH) + " --stub " +
                    quote(stub) + " --out clamped.exe tree")
                  .status,
              0);
    CommandResult clamped = trees("times clamped.exe");
    EXPECT_NE(clamped.output.find("tree/empty 0 2023-11-14 22:13:20"), std::string::npos)
        << clamped.output;
    EXPECT_NE(clamped.output.find("tree/sub/not-empty.txt 0 2027-01-15 08:00:00"),
              std::string::npos)
        << clamped.output;
    ASSERT_EQ(shell("TZ=UTC " + std::string(MKSFX_PATH) + " --stub " + quote(stub) +
                    " --mtime 2001-02-03T04:05:06 --out fixed.exe tree")
                  .status,
              0);
    CommandResult fixed = trees("times fixed.exe");
    size_t count = 0;
    for (size_t at = 0; (at = fixed.output.find("2001-02-03 04:05:06", at)) != std::string::npos;
         at++)
        count++;
    EXPECT_EQ(count, 5u) << fixed.output; // two folders, three files
}

// AES-256 by default, which 7z reads and lists as such (unzip and Python's zipfile
// read no AES); the traditional cipher on request, with its warning, read by all.
TEST_F(MksfxTest, EncryptedRoundTrips) {
    ASSERT_EQ(trees("make mixed tree").status, 0);
    ASSERT_EQ(shell("echo 'open sesame' > pw && echo wrong > bad").status, 0);
    struct Case {
        const char* option;
        bool aes;
    } cases[] = {{"--encrypt", true}, {"--encrypt-traditional", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        std::string option = c.option;
        CommandResult built = mksfx("--out out.exe " + option + " --password-file pw tree");
        ASSERT_EQ(built.status, 0) << built.output;
        EXPECT_EQ(built.output.find("warning: the traditional ZIP cipher is weak") !=
                      std::string::npos,
                  !c.aes)
            << built.output;
        EXPECT_EQ(number(facts(path("out.exe")), "flags"), 0x900u);
        expectReadersAccept("out.exe", "open sesame", c.aes);
        CommandResult listed = shell("7z l -slt -tzip out.exe");
        size_t aesEntries = 0;
        for (size_t at = 0; (at = listed.output.find("Method = AES-256 ", at)) != std::string::npos;
             at++)
            aesEntries++;
        EXPECT_EQ(aesEntries, c.aes ? 31u : 0u) << listed.output;
        CommandResult ours = shell(std::string(MKSFX_PATH) + " --list out.exe");
        EXPECT_EQ(ours.output.find("deflated+AES256") != std::string::npos, c.aes) << ours.output;
        expectEngineReproduces("out.exe", "tree", "pw");
        auto runWrong = [&] {
            return shell(std::string(SFXRUN_PATH) +
                         " --drive C=. --password-file bad out.exe '/AUTO C:\\x' </dev/null");
        };
        CommandResult wrong = runWrong();
        // One wrong password in 256 passes the traditional check byte and is stopped
        // by the CRC instead, with another message: such a draw is made again.
        for (int draw = 0; !c.aes && draw < 3 && wrong.output.find("Bad CRC") != std::string::npos;
             draw++) {
            ASSERT_EQ(mksfx("--out out.exe " + option + " --password-file pw tree").status, 0);
            wrong = runWrong();
        }
        EXPECT_NE(wrong.output.find("Incorrect password specified"), std::string::npos)
            << wrong.output;
        EXPECT_EQ(shell(std::string(MKSFX_PATH) + " --test out.exe").status, 1);
        EXPECT_EQ(shell(std::string(MKSFX_PATH) + " --test out.exe --password-file bad").status, 1);
        // The salts or header bytes are random: two builds differ, and both decrypt.
        ASSERT_EQ(mksfx("--out again.exe " + option + " --password-file pw tree").status, 0);
        EXPECT_NE(shell("cmp -s out.exe again.exe").status, 0);
        expectReadersAccept("again.exe", "open sesame", c.aes);
    }
}

} // namespace
