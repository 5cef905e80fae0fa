// What a build shows while it runs, and what an interrupted build leaves: a
// bar on a terminal, a line per step elsewhere, nothing with --quiet; never a
// half-written output or a temporary file, whenever the interrupt comes.
#include <filesystem>

#include "mksfx_test_support.h"

namespace {

class Progress : public MksfxTest {
  protected:
    std::string command(const std::string& arguments) const {
        return std::string(MKSFX_PATH) + " --stub " + quote(stub) + " " + arguments;
    }
};

TEST_F(Progress, LinesWithoutATerminal) {
    CommandResult built = mksfx("--out out.exe files");
    ASSERT_EQ(built.status, 0) << built.output;
    EXPECT_NE(built.output.find("mksfx: 3 files and 3 folders, 0.1 MB to compress\n"),
              std::string::npos)
        << built.output;
    EXPECT_NE(built.output.find("mksfx: compressed 0.1 MB into "), std::string::npos)
        << built.output;
    EXPECT_NE(built.output.find("mksfx: wrote out.exe ("), std::string::npos) << built.output;
    EXPECT_EQ(built.output.find('\r'), std::string::npos) << built.output;
    EXPECT_EQ(mksfx("--quiet --out quiet.exe files").output, "");
}

// The bar while files are compressed one by one, and while --solid's stream is
// encoded: on one thread, and in several blocks on the threads (a small dictionary).
struct BarCase {
    const char* name;
    const char* options;
};

const BarCase barCases[] = {
    {"Files", ""},
    {"SolidOneBlock", "--solid "},
    {"SolidBlocks", "--solid --dictionary 32K "},
};

void PrintTo(const BarCase& c, std::ostream* out) {
    *out << c.options;
}

class ProgressBar : public Progress, public ::testing::WithParamInterface<BarCase> {};

TEST_P(ProgressBar, OnATerminal) {
    ASSERT_EQ(trees("make medium tree").status, 0);
    // script gives the build a terminal of its own.
    CommandResult built = shell(
        "script -qec " + quote(command(std::string(GetParam().options) + "--out out.exe tree")) +
        " /dev/null");
    ASSERT_EQ(built.status, 0) << built.output;
    EXPECT_NE(built.output.find("\r["), std::string::npos) << built.output;
    EXPECT_NE(built.output.find(" of 5.0 MB, 0/1 files, "), std::string::npos) << built.output;
    EXPECT_NE(built.output.find(" MB/s"), std::string::npos) << built.output;
    EXPECT_NE(built.output.find("mksfx: wrote out.exe"), std::string::npos) << built.output;
}

INSTANTIATE_TEST_SUITE_P(, ProgressBar, ::testing::ValuesIn(barCases), CaseName());

// Interrupts at moments spread over the run, compression and writing alike: an
// output that exists is always sound, and no temporary file is left behind. (SIGTERM:
// a shell script's background job ignores SIGINT; both take the same way.)
TEST_F(Progress, InterruptLeavesNoPartialOutput) {
    ASSERT_EQ(trees("make incompressible tree && python3 -c \"import os; "
                    "open('tree/big.bin', 'wb').write(os.urandom(30000000))\"")
                  .status,
              0);
    int completed = 0, interrupted = 0;
    for (const char* delay : {"0.05", "0.2", "0.4", "0.6", "0.9", "1.5"}) {
        SCOPED_TRACE(delay);
        std::filesystem::remove(path("out.exe"));
        CommandResult run = shell(command("--quiet --level 0 --out out.exe tree") + " & sleep " +
                                  delay + "; kill -TERM $! 2>/dev/null; wait $!");
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            EXPECT_EQ(entry.path().filename().string().rfind("out.exe.", 0), std::string::npos)
                << "left behind: " << entry.path();
        if (run.status == 0) {
            completed++;
            EXPECT_EQ(shell("unzip -tq out.exe").status, 0);
        } else {
            interrupted++;
            EXPECT_EQ(run.status, 143) << run.output;
            // A signal after the final rename (e.g. while a sanitizer's exit
            // checks run) finds the output already whole.
            if (std::filesystem::exists(path("out.exe"))) {
                EXPECT_EQ(shell("unzip -tq out.exe").status, 0);
            }
        }
    }
    EXPECT_GT(interrupted, 0);
}

} // namespace
