// --method: every method, plain and under both ciphers, on a tree of what the
// methods meet (empty and 1-byte files, text larger than the 64 KiB dictionary
// the cases ask for, x86 and ARM64 programs, noise): 7z tests and unpacks the
// self-extractor into the same tree, Python's zipfile reads back every entry it
// can (not XZ, not AES), and the entries carry the methods, version needed and
// flags the ZIP application note asks for. --spanned takes a finished volume
// (--zip), so no method applies to it. The engine's reading of these entries is
// tested with the decoder.
#include "mksfx_test_support.h"

#include <algorithm>
#include <map>
#include <sstream>

namespace {

struct MethodCase {
    const char* name;
    const char* options;
    std::vector<int> methods; // what its file entries may use
    int lzmaFamily;           // how many of them are LZMA or XZ
};

struct CipherCase {
    const char* name;
    const char* options;
    bool aes;
};

const MethodCase methodCases[] = {
    {"Deflate", "--method deflate", {0, 8}, 0},
    // The four files that compress at all: text and programs.
    {"Lzma", "--method lzma --dictionary 64K", {0, 14}, 4},
    {"Xz", "--method xz --dictionary 64K", {0, 95}, 4},
    // Deflate does best on the short text.
    {"Smallest", "--method smallest --dictionary 64K", {0, 8, 14, 95}, 3},
};

const CipherCase cipherCases[] = {
    {"Plain", "", false},
    {"Aes", "--encrypt --password-file pw", true},
    {"Traditional", "--encrypt-traditional --password-file pw", false},
};

const char* const PASSWORD = "open sesame";

struct EntryFacts {
    int method, versionNeeded, flags;
    uint64_t packedSize, dictionary;
};

class Methods : public MksfxTest,
                public ::testing::WithParamInterface<std::tuple<MethodCase, CipherCase>> {
  protected:
    // Per entry name, as Python's zipfile reads the central directory.
    std::map<std::string, EntryFacts> entries(const std::string& file) const {
        CommandResult listed = trees("methods " + quote(file));
        EXPECT_EQ(listed.status, 0) << listed.output;
        std::map<std::string, EntryFacts> found;
        std::istringstream lines(listed.output);
        std::string name;
        EntryFacts facts;
        while (lines >> name >> facts.method >> facts.versionNeeded >> facts.flags >>
               facts.packedSize >> facts.dictionary)
            found[name] = facts;
        return found;
    }
};

std::string caseName(const ::testing::TestParamInfo<std::tuple<MethodCase, CipherCase>>& info) {
    return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
}

TEST_P(Methods, ReadersGiveTheFilesBack) {
    const MethodCase& method = std::get<0>(GetParam());
    const CipherCase& cipher = std::get<1>(GetParam());
    ASSERT_EQ(trees("make methods tree").status, 0);
    ASSERT_EQ(shell(std::string("echo '") + PASSWORD + "' > pw").status, 0);
    CommandResult built = mksfx(std::string("--quiet --out out.exe ") + method.options + " " +
                                cipher.options + " tree");
    ASSERT_EQ(built.status, 0) << built.output;
    bool encrypted = *cipher.options;
    std::string password = encrypted ? "'-p" + std::string(PASSWORD) + "' " : "";

    CommandResult tested = shell("7z t -tzip " + password + "out.exe");
    EXPECT_EQ(tested.status, 0) << tested.output;
    EXPECT_NE(tested.output.find("Everything is Ok"), std::string::npos) << tested.output;
    CommandResult unpacked = shell("7z x -y -bd -oby7z -tzip " + password + "out.exe");
    EXPECT_EQ(unpacked.status, 0) << unpacked.output;
    CommandResult same = trees("same tree by7z/tree");
    EXPECT_EQ(same.status, 0) << same.output;

    std::map<std::string, EntryFacts> found = entries("out.exe");
    int lzmaFamily = 0, xz = 0;
    for (const auto& [name, facts] : found) {
        SCOPED_TRACE(name);
        EXPECT_NE(std::find(method.methods.begin(), method.methods.end(), facts.method),
                  method.methods.end());
        bool family = facts.method == 14 || facts.method == 95;
        lzmaFamily += family;
        xz += facts.method == 95;
        EXPECT_EQ(facts.versionNeeded, family ? 63 : 20);
        EXPECT_EQ(facts.flags & 2, 0); // LZMA streams without the end marker
        EXPECT_EQ(facts.flags & 1, encrypted && name.back() != '/' ? 1 : 0);
    }
    EXPECT_EQ(found.size(), 11u);
    EXPECT_EQ(lzmaFamily, method.lzmaFamily);
    EXPECT_EQ(found["tree/empty"].method, 0);
    EXPECT_EQ(found["tree/one"].method, 0);
    EXPECT_EQ(found["tree/bin/noise.bin"].method, 0);

    if (!cipher.aes) {
        CommandResult read =
            trees("readable out.exe tree " + (encrypted ? quote(PASSWORD) : std::string()));
        EXPECT_EQ(read.status, 0) << read.output;
        EXPECT_NE(
            read.output.find("read " + std::to_string(7 - xz) + ", skipped " + std::to_string(xz)),
            std::string::npos)
            << read.output;
    }
}

INSTANTIATE_TEST_SUITE_P(, Methods,
                         ::testing::Combine(::testing::ValuesIn(methodCases),
                                            ::testing::ValuesIn(cipherCases)),
                         caseName);

// smallest keeps, per file, the smallest of what the other methods make (so it
// is never larger than deflate), and the branch filters pay on the programs.
TEST_F(Methods, SmallestIsThePerFileMinimum) {
    ASSERT_EQ(trees("make methods tree").status, 0);
    std::map<std::string, std::map<std::string, EntryFacts>> by;
    for (const char* method : {"deflate", "lzma", "xz", "smallest"}) {
        std::string options = std::string("--method ") + method +
                              (std::string(method) == "deflate" ? "" : " --dictionary 64K");
        CommandResult built =
            mksfx("--quiet --out " + std::string(method) + ".exe " + options + " tree");
        ASSERT_EQ(built.status, 0) << built.output;
        by[method] = entries(std::string(method) + ".exe");
    }
    for (const auto& [name, smallest] : by["smallest"]) {
        SCOPED_TRACE(name);
        uint64_t least = std::min({by["deflate"][name].packedSize, by["lzma"][name].packedSize,
                                   by["xz"][name].packedSize});
        EXPECT_EQ(smallest.packedSize, least);
    }
    EXPECT_EQ(by["smallest"]["tree/readme.txt"].method, 8);
    EXPECT_EQ(by["smallest"]["tree/docs/large.txt"].method, 14);
    for (const char* program : {"tree/bin/program.exe", "tree/bin/library.so"}) {
        SCOPED_TRACE(program);
        EXPECT_EQ(by["smallest"][program].method, 95);
        EXPECT_LT(by["xz"][program].packedSize * 10, by["lzma"][program].packedSize * 9);
    }
    CommandResult sizes = shell("test $(stat -c %s smallest.exe) -lt $(stat -c %s deflate.exe)");
    EXPECT_EQ(sizes.status, 0);
}

// A file's dictionary is the smallest size the formats store exactly (2^n or
// 3 * 2^(n-1) bytes) that holds it, or the limit.
TEST_F(Methods, DictionaryFitsTheFile) {
    ASSERT_EQ(trees("make methods tree").status, 0);
    struct {
        const char* options;
        uint64_t readme, large, program, library;
    } const cases[] = {
        {"", 24576, 393216, 262144, 131072},
        {"--dictionary 64K", 24576, 65536, 65536, 65536},
        {"--dictionary 100K", 24576, 98304, 98304, 98304},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        CommandResult built =
            mksfx(std::string("--quiet --method lzma --out out.exe tree ") + c.options);
        ASSERT_EQ(built.status, 0) << built.output;
        std::map<std::string, EntryFacts> found = entries("out.exe");
        EXPECT_EQ(found["tree/readme.txt"].dictionary, c.readme);
        EXPECT_EQ(found["tree/docs/large.txt"].dictionary, c.large);
        EXPECT_EQ(found["tree/bin/program.exe"].dictionary, c.program);
        EXPECT_EQ(found["tree/bin/library.so"].dictionary, c.library);
    }
}

// The LZMA family's archives, too, are the same whatever the number of threads.
TEST_F(Methods, SameArchiveWhateverTheThreads) {
    ASSERT_EQ(trees("make methods tree").status, 0);
    ASSERT_EQ(mksfx("--quiet --method smallest --threads 1 --out one.exe tree").status, 0);
    for (const char* threads : {"--threads 4", ""}) {
        SCOPED_TRACE(threads);
        CommandResult built =
            mksfx(std::string("--quiet --method smallest --out out.exe tree ") + threads);
        ASSERT_EQ(built.status, 0) << built.output;
        EXPECT_EQ(shell("cmp one.exe out.exe").status, 0);
    }
}

} // namespace
