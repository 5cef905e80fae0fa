// mksfx --list and --test read a finished self-extractor without running it:
// the record, the text block and the entries; every entry decoded in memory
// by the engine's own decoder, a damaged one named, nothing written.
#include <filesystem>
#include <fstream>
#include <vector>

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

// Where the stub stops reading an entry: a stream must use up its data, or the
// entry is damaged (whatever the rest holds, here a local header no central
// record names), and a folder's data is stepped over and ignored.
struct DataEndCase {
    const char* name;
    const char* make;                // writes in.zip
    const char* change;              // made to out.exe afterwards; "" none
    const char* tested;              // what --test says of the first entry
    std::vector<const char*> listed; // the entries --list shows
};

const DataEndCase dataEndCases[] = {
    {"DeflateEndsEarly",
     "{fixture} hidden-deflate in.zip",
     "",
     "FAILED  a.txt: the deflate stream ends 47 bytes before its data does",
     {"a.txt", "b.txt"}},
    {"LzmaEndsEarly",
     "{fixture} hidden-lzma in.zip",
     "",
     "FAILED  a.txt: the LZMA stream ends 47 bytes before its data does",
     {"a.txt", "b.txt"}},
    {"XzEndsEarly",
     "{fixture} hidden-xz in.zip",
     "",
     // The XZ decoder reads on for stream padding or a next stream, and finds neither.
     "FAILED  a.txt: the XZ stream is damaged",
     {"a.txt", "b.txt"}},
    {"FolderWithData",
     "{fixture} directory-declaring-nothing in.zip",
     "{fixture} declare out.exe dir/ 7",
     "OK      dir/",
     {"dir/"}},
};

void PrintTo(const DataEndCase& c, std::ostream* out) {
    *out << c.name;
}

class DataEnd : public Inspection, public ::testing::WithParamInterface<DataEndCase> {};

TEST_P(DataEnd, TestAndListStopWhereTheStubDoes) {
    const DataEndCase& c = GetParam();
    ASSERT_EQ(shell(c.make).status, 0);
    CommandResult built = mksfx("--quiet --zip in.zip --out out.exe");
    ASSERT_EQ(built.status, 0) << built.output;
    if (*c.change) {
        ASSERT_EQ(shell(c.change).status, 0);
    }
    bool sound = std::string(c.tested).compare(0, 2, "OK") == 0;
    CommandResult tested = inspect("--test out.exe");
    EXPECT_EQ(tested.status, sound ? 0 : 1) << tested.output;
    EXPECT_NE(tested.output.find(c.tested), std::string::npos) << tested.output;
    EXPECT_NE(tested.output.find(sound ? "No errors in 1 entries" : "1 problem found"),
              std::string::npos)
        << tested.output;
    CommandResult listed = inspect("--list out.exe");
    EXPECT_EQ(listed.status, 0) << listed.output;
    for (const char* name : c.listed)
        EXPECT_NE(listed.output.find(std::string("  ") + name + "\n"), std::string::npos)
            << name << " in:\n"
            << listed.output;
    EXPECT_EQ(listed.output.find("hidden.txt"), std::string::npos) << listed.output;
    EXPECT_EQ(listed.output.find("Problem"), std::string::npos) << listed.output;
}

INSTANTIATE_TEST_SUITE_P(, DataEnd, ::testing::ValuesIn(dataEndCases), CaseName());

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
