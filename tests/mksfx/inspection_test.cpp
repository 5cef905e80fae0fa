// mksfx --list and --test read a finished self-extractor without running it:
// the record, the text block and the entries; every entry decoded in memory
// by the engine's own decoder, a damaged one named, nothing written.
#include <filesystem>
#include <fstream>

#include "mksfx_test_support.h"

namespace {

class Inspection : public MksfxTest {
  protected:
    CommandResult inspect(const std::string& arguments) const {
        return shell(std::string(MKSFX_PATH) + " " + arguments);
    }
    // Changes the byte at offset of file (a copy named damaged.exe).
    void damage(const std::string& file, uint64_t offset) const {
        std::filesystem::copy_file(path(file), path("damaged.exe"));
        std::fstream f(path("damaged.exe"), std::ios::in | std::ios::out | std::ios::binary);
        f.seekg(std::streamoff(offset));
        char c = char(f.get());
        f.seekp(std::streamoff(offset));
        f.put(char(c ^ 0x55));
    }
};

TEST_F(Inspection, ListShowsSettingsTextAndEntries) {
    ASSERT_EQ(mksfx("--out out.exe --info 'About this.' --caption Setup --auto --mtime "
                    "2020-05-06T07:08:10 files")
                  .status,
              0);
    CommandResult listed = inspect("--list out.exe");
    EXPECT_EQ(listed.status, 0) << listed.output;
    for (const char* expected :
         {"flags          0xA10 caption auto crc-after-headers", "stub CRC", "(matches)",
          "info           \"About this.\"", "caption        \"Setup\"", "     70000",
          "deflated 2020-05-06 07:08:10  files/sub/data.bin",
          "         0          0 stored   2020-05-06 07:08:10  files/empty.txt",
          "stored   2020-05-06 07:08:10  files/sub/deeper/"})
        EXPECT_NE(listed.output.find(expected), std::string::npos)
            << "expected \"" << expected << "\" in:\n"
            << listed.output;
}

TEST_F(Inspection, TestPassesOnArchivesOfOtherWriters) {
    ASSERT_EQ(shell("zip -q -r -9 in.zip files").status, 0);
    ASSERT_EQ(mksfx("--zip in.zip --out out.exe").status, 0);
    CommandResult tested = inspect("--test out.exe");
    EXPECT_EQ(tested.status, 0) << tested.output;
    EXPECT_NE(tested.output.find("OK      files/sub/data.bin"), std::string::npos) << tested.output;
    EXPECT_NE(tested.output.find("No errors in 6 entries"), std::string::npos) << tested.output;
}

struct DamageCase {
    const char* name;
    const char* where; // "data": inside data.bin's deflate stream; "stub": the section table
    const char* message;
};

const DamageCase damageCases[] = {
    {"EntryData", "data", "FAILED  files/sub/data.bin: "},
    {"StubRegion", "stub", "FAILED  the stub CRC does not match"},
};

void PrintTo(const DamageCase& c, std::ostream* out) {
    *out << c.where;
}

class Damage : public Inspection, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(Damage, IsFoundAndNamed) {
    ASSERT_EQ(mksfx("--out out.exe files").status, 0);
    uint64_t offset;
    if (std::string(GetParam().where) == "data") {
        CommandResult at = shell("python3 -c \"import zipfile; z = zipfile.ZipFile('out.exe'); "
                                 "i = z.getinfo('files/sub/data.bin'); "
                                 "print(i.header_offset + 30 + len(i.filename) + 500)\"");
        offset = std::stoull(at.output);
    } else {
        offset = number(facts(path("out.exe")), "archiveOffset") - 1; // the text block's end
    }
    damage("out.exe", offset);
    CommandResult tested = inspect("--test damaged.exe");
    EXPECT_EQ(tested.status, 1) << tested.output;
    EXPECT_NE(tested.output.find(GetParam().message), std::string::npos) << tested.output;
}

INSTANTIATE_TEST_SUITE_P(, Damage, ::testing::ValuesIn(damageCases), CaseName());

TEST_F(Inspection, RefusesWhatIsNoSelfExtractor) {
    CommandResult bare = inspect("--test " + quote(stub));
    EXPECT_EQ(bare.status, 1);
    EXPECT_NE(bare.output.find("a bare stub, not a self-extractor"), std::string::npos)
        << bare.output;
    CommandResult text = inspect("--list files/readme.txt");
    EXPECT_EQ(text.status, 1);
    EXPECT_NE(text.output.find("not a self-extractor"), std::string::npos) << text.output;
}

} // namespace
