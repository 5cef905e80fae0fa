// mksfx --test against the engine on data that ends too soon: self-extractors
// cut short (inside the central directory, the last entry's data or its local
// header), where the stub refuses to start (exit 4), or with the end-record check
// left out, where its run fails (exit 2); and entries whose data does not end
// where the entry says (a cut deflate stream, a stored size that differs, a
// declared size one off). Every kind of entry: stored, deflated, traditional,
// AES of both vendor versions.
#include <filesystem>
#include <fstream>
#include <tuple>

#include "mksfx_test_support.h"

namespace {

struct Kind {
    const char* name;
    const char* options; // mksfx options for the files "files"
    bool stored;         // the entry data.bin is stored, not deflated
    const char* change;  // made to data.bin before any damage; "none" or "ae1=..."
};

const Kind kinds[] = {
    {"Stored", "--level 0", true, "none"},
    {"Deflated", "", false, "none"},
    {"Traditional", "--encrypt-traditional --password-file pw", false, "none"},
    {"TraditionalStored", "--level 0 --encrypt-traditional --password-file pw", true, "none"},
    {"Aes2", "--encrypt --password-file pw", false, "none"},
    {"Aes1", "--encrypt --password-file pw", false, "ae1=files/sub/data.bin"},
};

void PrintTo(const Kind& k, std::ostream* out) {
    *out << k.name;
}

const std::string VICTIM = "files/sub/data.bin";

class EndOfData : public MksfxTest {
  protected:
    void SetUp() override {
        MksfxTest::SetUp();
        std::ofstream(path("pw")) << "pass word\n";
    }
    // whole.exe: a self-extractor of the kind, its data.bin changed as the kind says.
    void build(const Kind& kind, const std::string& more = "") {
        CommandResult made =
            mksfx(std::string("--quiet --out first.exe ") + kind.options + " " + more + " files");
        ASSERT_EQ(made.status, 0) << made.output;
        alter("first.exe", kind.change, "changed.zip");
        made = mksfx("--quiet --zip changed.zip --out whole.exe " + more);
        ASSERT_EQ(made.status, 0) << made.output;
    }
    void alter(const std::string& in, const std::string& change, const std::string& out) {
        CommandResult altered = shell("{fixture} alter " + in + " " + out + " " + VICTIM + " " +
                                      change + " 'pass word'");
        ASSERT_EQ(altered.status, 0) << altered.output;
    }
    CommandResult test(const std::string& file) const {
        return shell(std::string(MKSFX_PATH) + " --test " + file + " --password-file pw");
    }
    CommandResult engine(const std::string& file) const {
        return shell("rm -rf unzipped && mkdir unzipped && " + std::string(SFXRUN_PATH) +
                     " --drive C=unzipped --password-file pw " + file +
                     " '/AUTO C:\\x' </dev/null");
    }
    void expectFound(const CommandResult& result, const std::string& text) const {
        EXPECT_NE(result.output.find(text), std::string::npos)
            << "expected \"" << text << "\" in:\n"
            << result.output;
    }
};

// Where a file is cut, and what mksfx --test says of the walk there.
struct Cut {
    const char* name;
    const char* where; // make_fixture.py cut's WHERE
    const char* walk;
};

const Cut cuts[] = {
    {"InsideTheCentralDirectory", "central", "FAILED  the central directory record at offset "},
    {"InsideTheLastEntrysData", "data", "FAILED  files/sub/data.bin: its data at offset "},
    {"InsideTheLastLocalHeader", "header", "FAILED  the local header at offset "},
};

void PrintTo(const Cut& c, std::ostream* out) {
    *out << c.where;
}

class CutShort : public EndOfData, public ::testing::WithParamInterface<std::tuple<Kind, Cut>> {};

std::string cutName(const ::testing::TestParamInfo<std::tuple<Kind, Cut>>& info) {
    return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
}

// The stub's start-up check finds no end record where the record puts it and
// refuses the file; mksfx --test fails it for that and for the walk.
TEST_P(CutShort, FailsTheTestAsTheStubRefusesToStart) {
    const Kind& kind = std::get<0>(GetParam());
    const Cut& cut = std::get<1>(GetParam());
    build(kind);
    CommandResult whole = test("whole.exe");
    EXPECT_EQ(whole.status, 0) << whole.output;
    EXPECT_EQ(engine("whole.exe").status, 0);

    ASSERT_EQ(shell(std::string("{fixture} cut whole.exe ") + cut.where + " cut.exe").status, 0);
    CommandResult tested = test("cut.exe");
    EXPECT_EQ(tested.status, 1) << tested.output;
    expectFound(tested, "FAILED  no end record at offset ");
    expectFound(tested, cut.walk);
    expectFound(tested, "the file is cut short");
    EXPECT_EQ(tested.output.find("No errors"), std::string::npos) << tested.output;
    CommandResult run = engine("cut.exe");
    EXPECT_EQ(run.status, 4) << run.output;
    expectFound(run, "Zip file is damaged, truncated");
}

INSTANTIATE_TEST_SUITE_P(, CutShort,
                         ::testing::Combine(::testing::ValuesIn(kinds), ::testing::ValuesIn(cuts)),
                         cutName);

// Without the end-record check the stub starts, and its run fails reading; the
// walk alone fails the test.
class CutShortUnchecked : public EndOfData, public ::testing::WithParamInterface<Cut> {};

TEST_P(CutShortUnchecked, FailsTheTestAsTheRunFails) {
    build(kinds[1], "--no-end-record-check");
    ASSERT_EQ(shell(std::string("{fixture} cut whole.exe ") + GetParam().where + " cut.exe").status,
              0);
    CommandResult tested = test("cut.exe");
    EXPECT_EQ(tested.status, 1) << tested.output;
    expectFound(tested, GetParam().walk);
    EXPECT_EQ(tested.output.find("no end record"), std::string::npos) << tested.output;
    CommandResult run = engine("cut.exe");
    EXPECT_EQ(run.status, 2) << run.output;
    expectFound(run, "Error reading");
}

INSTANTIATE_TEST_SUITE_P(, CutShortUnchecked, ::testing::ValuesIn(cuts), CaseName());

// The first volume of a spanned set ends inside an entry: the rest is on the
// next volume, and that is no fault.
TEST_F(EndOfData, FirstVolumeOfASpannedSetEndsInsideAnEntry) {
    ASSERT_EQ(shell("zip -q -r -0 -s 64k set.zip files").status, 0);
    ASSERT_EQ(mksfx("--spanned --exe-volumes --zip set.z01 --out out.exe").status, 0);
    CommandResult tested = test("out.exe");
    EXPECT_EQ(tested.status, 0) << tested.output;
    expectFound(tested, "SKIPPED files/sub/data.bin: continues on the next volume");
}

// Self-extractors of earlier mksfx versions end with zero padding behind the
// archive: the stub and mksfx --test take them as before.
TEST_F(EndOfData, PaddingBehindTheArchiveIsNoFault) {
    build(kinds[1]);
    ASSERT_EQ(shell("cp whole.exe padded.exe && head -c 480 /dev/zero >>padded.exe").status, 0);
    CommandResult tested = test("padded.exe");
    EXPECT_EQ(tested.status, 0) << tested.output;
    CommandResult run = engine("padded.exe");
    EXPECT_EQ(run.status, 0) << run.output;
    expectFound(run, "unzipped successfully");
}

// What happens to data.bin, and what mksfx --test says of it when it is
// deflated and when it is stored ("" for no fault).
struct Change {
    const char* name;
    const char* change;
    const char* deflated;
    const char* stored;
};

const Change changes[] = {
    {"None", "none", "", ""},
    {"DataShorter", "shorter", "the deflate stream does not reach its final block within its ",
     "stored, 69998 bytes of data for the 70000 bytes it declares"},
    {"DeclaredOneMore", "declared+1", "decodes to 70000 bytes, not the 70001 bytes it declares",
     "stored, 70000 bytes of data for the 70001 bytes it declares"},
    {"DeclaredOneLess", "declared-1", "decodes to more than the 69999 bytes it declares",
     "stored, 70000 bytes of data for the 69999 bytes it declares"},
};

void PrintTo(const Change& c, std::ostream* out) {
    *out << c.change;
}

class EntryData : public EndOfData,
                  public ::testing::WithParamInterface<std::tuple<Kind, Change>> {};

std::string changeName(const ::testing::TestParamInfo<std::tuple<Kind, Change>>& info) {
    return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
}

TEST_P(EntryData, MustEndWhereTheEntrySays) {
    const Kind& kind = std::get<0>(GetParam());
    const Change& change = std::get<1>(GetParam());
    ASSERT_EQ(mksfx(std::string("--quiet --out first.exe ") + kind.options + " files").status, 0);
    std::string changes = std::string(kind.change) + "," + change.change;
    alter("first.exe", changes, "changed.zip");
    ASSERT_EQ(mksfx("--quiet --zip changed.zip --out changed.exe").status, 0);
    CommandResult tested = test("changed.exe");
    std::string problem = kind.stored ? change.stored : change.deflated;
    if (problem.empty()) {
        EXPECT_EQ(tested.status, 0) << tested.output;
        expectFound(tested, "OK      files/sub/data.bin");
    } else {
        EXPECT_EQ(tested.status, 1) << tested.output;
        expectFound(tested, "FAILED  files/sub/data.bin: " + problem);
        expectFound(tested, "1 problem found");
    }
}

INSTANTIATE_TEST_SUITE_P(, EntryData,
                         ::testing::Combine(::testing::ValuesIn(kinds),
                                            ::testing::ValuesIn(changes)),
                         changeName);

} // namespace
