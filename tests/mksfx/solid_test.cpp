// --solid: the whole tree as one XZ stream in the one entry of the archive. The
// engine unzips the inner archive file by file as it decodes, plain and under
// both ciphers, with the names, folders and times of ordinary entries; 7z opens
// the self-extractor and finds the inner ZIP; mksfx --test and --list see
// through it. Programs go last, in blocks of their own behind their branch
// filter. Questions answered inside the stream skip or stop it; damage in the
// stream, and inner archives the engine does not take, end the run with their
// messages.
#include "mksfx_test_support.h"

#include <sstream>

namespace {

const char* const PASSWORD = "open sesame";

struct CipherCase {
    const char* name;
    const char* options;
    const char* sevenZipPassword;
};

const CipherCase cipherCases[] = {
    {"Plain", "", ""},
    {"Aes", "--encrypt --password-file pw", "'-popen sesame' "},
    {"Traditional", "--encrypt-traditional --password-file pw", "'-popen sesame' "},
};

class Solid : public MksfxTest {
  protected:
    void build(const std::string& options) const {
        ASSERT_EQ(trees("make methods tree").status, 0);
        ASSERT_EQ(shell(std::string("echo '") + PASSWORD + "' > pw").status, 0);
        CommandResult built = mksfx("--quiet --solid --out setup.exe " + options + " tree");
        ASSERT_EQ(built.status, 0) << built.output;
    }
    // The filters of each block of setup.exe's stream, as xz lists them.
    void blockFilters(std::vector<std::string>* filters) const {
        ASSERT_EQ(trees("raw-entry setup.exe stream.xz").status, 0);
        CommandResult blocks = shell("xz --robot --list --verbose --verbose stream.xz");
        ASSERT_EQ(blocks.status, 0) << blocks.output;
        std::istringstream rows(blocks.output);
        for (std::string row; std::getline(rows, row);)
            if (row.compare(0, 6, "block\t") == 0)
                filters->push_back(row.substr(row.rfind('\t') + 1));
    }
    CommandResult sfxrun(const std::string& options, const std::string& target) const {
        return shell("mkdir -p " + target + " && " + std::string(SFXRUN_PATH) + " --drive C=" +
                     target + " " + options + " setup.exe '/AUTO C:\\x' </dev/null");
    }
};

class SolidCiphers : public Solid, public ::testing::WithParamInterface<CipherCase> {};

TEST_P(SolidCiphers, EngineAndReadersGiveTheTreeBack) {
    const CipherCase& c = GetParam();
    build(c.options);
    bool encrypted = *c.options;
    expectEngineReproduces("setup.exe", "tree", encrypted ? "pw" : "");

    CommandResult tested =
        mksfx(std::string("--test setup.exe") + (encrypted ? " --password-file pw" : ""));
    EXPECT_EQ(tested.status, 0) << tested.output;
    // The solid entry, the tree's folder entries and its seven files.
    EXPECT_NE(tested.output.find("No errors in 12 entries"), std::string::npos) << tested.output;

    std::string password = c.sevenZipPassword;
    CommandResult sevenZip = shell("7z t -tzip " + password + "setup.exe");
    EXPECT_EQ(sevenZip.status, 0) << sevenZip.output;
    EXPECT_EQ(sevenZip.output.find("WARNING"), std::string::npos) << sevenZip.output;
    ASSERT_EQ(shell("7z x -y -bd -oouter -tzip " + password + "setup.exe").status, 0);
    CommandResult inner = shell("7z x -y -bd -oby7z outer/setup.zip");
    EXPECT_EQ(inner.status, 0) << inner.output;
    CommandResult same = trees("same tree by7z/tree");
    EXPECT_EQ(same.status, 0) << same.output;
}

INSTANTIATE_TEST_SUITE_P(, SolidCiphers, ::testing::ValuesIn(cipherCases), CaseName());

// Like files together and programs last, each kind of machine code in a block of
// its own behind its filter; the record says solid and counts the files' bytes.
TEST_F(Solid, ProgramsGoLastBehindTheirFilters) {
    build("");
    ASSERT_EQ(shell("7z x -y -bd -oouter -tzip setup.exe").status, 0);
    CommandResult names =
        shell("python3 -c 'import zipfile\n"
              "for n in zipfile.ZipFile(\"outer/setup.zip\").namelist(): print(n)'");
    ASSERT_EQ(names.status, 0) << names.output;
    std::istringstream lines(names.output);
    std::vector<std::string> order;
    for (std::string line; std::getline(lines, line);)
        order.push_back(line);
    ASSERT_EQ(order.size(), 11u) << names.output;
    EXPECT_EQ(order[order.size() - 2], "tree/bin/program.exe");
    EXPECT_EQ(order.back(), "tree/bin/library.so");

    std::vector<std::string> filters;
    ASSERT_NO_FATAL_FAILURE(blockFilters(&filters));
    ASSERT_EQ(filters.size(), 3u);
    EXPECT_EQ(filters[0].find("--x86"), std::string::npos) << filters[0];
    EXPECT_NE(filters[1].find("--x86"), std::string::npos) << filters[1];
    EXPECT_NE(filters[2].find("--arm64"), std::string::npos) << filters[2];

    std::map<std::string, std::string> record = facts("setup.exe");
    EXPECT_NE(number(record, "flags") & 0x8000000, 0u);
    EXPECT_EQ(number(record, "totalSize"), 0u + 20000 + 300000 + 200000 + 100000 + 5000 + 1);
    CommandResult listed = mksfx("--list setup.exe");
    EXPECT_EQ(listed.status, 0) << listed.output;
    for (const char* shown : {" solid", "xz", "setup.zip", "stored", "  tree/bin/library.so"})
        EXPECT_NE(listed.output.find(shown), std::string::npos) << shown << "\n" << listed.output;
}

// A stream of several blocks, four of text and one behind the x86 filter, each
// with its sizes in its header, and an index of five records: the engine, mksfx
// --test and 7z take it.
TEST_F(Solid, SeveralBlocks) {
    ASSERT_EQ(trees("make blocks tree").status, 0);
    CommandResult built = mksfx("--quiet --solid --dictionary 32K --out setup.exe tree");
    ASSERT_EQ(built.status, 0) << built.output;
    std::vector<std::string> filters;
    ASSERT_NO_FATAL_FAILURE(blockFilters(&filters));
    ASSERT_EQ(filters.size(), 5u);
    for (size_t k = 0; k < filters.size(); k++)
        EXPECT_EQ(filters[k].find("--x86") != std::string::npos, k == 4) << filters[k];

    expectEngineReproduces("setup.exe", "tree", "");
    CommandResult tested = mksfx("--test setup.exe");
    EXPECT_EQ(tested.status, 0) << tested.output;
    CommandResult sevenZip = shell("7z t -tzip setup.exe && 7z e -y -bd -so -tzip setup.exe "
                                   "> inner.zip && 7z t inner.zip");
    EXPECT_EQ(sevenZip.status, 0) << sevenZip.output;
    EXPECT_EQ(sevenZip.output.find("WARNING"), std::string::npos) << sevenZip.output;
}

// An existing file's question inside the stream: "no" steps over its data there
// and the files after it come right; "cancel" leaves the decoder halfway, and
// the next run starts it afresh.
TEST_F(Solid, QuestionsInsideTheStream) {
    build("");
    ASSERT_NE(sfxrun("", "t").output.find("unzipped successfully"), std::string::npos);
    // Folders first, then by extension: empty, one, bin/noise.bin, ...
    ASSERT_EQ(
        shell("echo changed > t/x/tree/bin/noise.bin && echo changed > t/x/tree/readme.txt").status,
        0);
    CommandResult skipped = sfxrun("--answers yes,yes,no", "t");
    EXPECT_EQ(skipped.status, 0) << skipped.output;
    EXPECT_EQ(shell("grep -qx changed t/x/tree/bin/noise.bin").status, 0);
    EXPECT_EQ(shell("cmp tree/readme.txt t/x/tree/readme.txt").status, 0);
    EXPECT_EQ(shell("cmp tree/bin/library.so t/x/tree/bin/library.so").status, 0);

    CommandResult cancelled = sfxrun("--answers yes,yes,yes,cancel", "t");
    EXPECT_EQ(cancelled.status, 1) << cancelled.output;
    ASSERT_EQ(shell("rm -r t/x").status, 0);
    expectEngineReproduces("setup.exe", "tree", "");
}

// A byte changed in the middle of the stream: mksfx --test and the engine both
// fail it, the engine with the damaged-file message (or a file's bad CRC, when
// the damage decodes) and exit code 2.
TEST_F(Solid, DamagedStreamFailsTheRun) {
    for (const CipherCase& c : cipherCases) {
        SCOPED_TRACE(c.name);
        build(c.options);
        CommandResult flipped =
            shell("python3 -c 'import zipfile,struct\n"
                  "raw = bytearray(open(\"setup.exe\", \"rb\").read())\n"
                  "i = zipfile.ZipFile(\"setup.exe\").infolist()[0]\n"
                  "n, e = struct.unpack(\"<HH\", raw[i.header_offset + 26:i.header_offset + 30])\n"
                  "raw[i.header_offset + 30 + n + e + i.compress_size // 2] ^= 0x55\n"
                  "open(\"setup.exe\", \"wb\").write(raw)'");
        ASSERT_EQ(flipped.status, 0) << flipped.output;
        std::string passwords = *c.options ? "--password-file pw" : "";
        CommandResult tested = mksfx("--test setup.exe " + passwords);
        EXPECT_EQ(tested.status, 1) << tested.output;
        CommandResult unzipped = sfxrun(passwords, std::string("damaged-") + c.name);
        EXPECT_EQ(unzipped.status, 2) << unzipped.output;
        EXPECT_TRUE(unzipped.output.find("is incomplete or damaged") != std::string::npos ||
                    unzipped.output.find("Bad CRC") != std::string::npos ||
                    unzipped.output.find("authentication") != std::string::npos)
            << unzipped.output;
        ASSERT_EQ(shell("rm -r tree").status, 0);
    }
}

// Solid archives that mksfx does not write (an inner archive made by Python,
// the solid flag set by hand): mksfx --test and the engine agree on each, and
// the engine ends a bad one with its message and exit code 2.
TEST_F(Solid, CraftedInnerArchives) {
    struct {
        const char* kind;
        const char* message; // the engine's; empty: it unzips a.txt and b.txt
        const char* tested;  // what mksfx --test says
    } const cases[] = {
        {"stored", "", "No errors in 3 entries"},
        {"deflated", "Unsupported compression method", "only stored entries in the clear"},
        {"trailing", "file solid.zip is incomplete or damaged", "bytes after the inner archive"},
        {"cut", "Error reading", "runs past the end"},
        {"not-xz", "Unsupported compression method", "must be XZ (method 95)"},
        {"lying-10mb", "Error reading", "runs past the end of the inner archive"},
        {"lying-4gb", "Error reading", "runs past the end of the inner archive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        std::string kind = c.kind;
        ASSERT_EQ(trees("solid-zip " + kind + ".zip " + kind).status, 0);
        CommandResult built =
            mksfx("--quiet --zip " + kind + ".zip --flags 8000000 --out setup.exe");
        ASSERT_EQ(built.status, 0) << built.output;
        CommandResult tested = mksfx("--test setup.exe");
        EXPECT_EQ(tested.status, *c.message ? 1 : 0) << tested.output;
        EXPECT_NE(tested.output.find(c.tested), std::string::npos) << tested.output;
        CommandResult unzipped = sfxrun("", kind);
        EXPECT_EQ(unzipped.status, *c.message ? 2 : 0) << unzipped.output;
        EXPECT_NE(unzipped.output.find(*c.message ? c.message : "2 file(s) unzipped"),
                  std::string::npos)
            << unzipped.output;
    }
}

// --solid makes its own archive of files: with --zip, --method or --level it is refused.
TEST_F(Solid, RefusedWithOtherWaysOfCompressing) {
    ASSERT_EQ(trees("make methods tree").status, 0);
    for (const char* options : {"--method xz tree", "--level 9 tree", "--zip some.zip"}) {
        SCOPED_TRACE(options);
        CommandResult refused = mksfx(std::string("--solid --out setup.exe ") + options);
        EXPECT_EQ(refused.status, 2) << refused.output;
        EXPECT_NE(refused.output.find("--solid"), std::string::npos) << refused.output;
    }
}

} // namespace
