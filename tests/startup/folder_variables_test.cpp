// Environment variables in folder names: "%NAME%" filled in, "%%" as one "%", a
// lone "%" kept, an undefined variable or an overlong result refused (naming the
// variable or the folder), the native program folders preferred, and the Unzip
// folder filled in only while it holds folder text.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/text.h"
#include "startup/folder_variables.h"
#include "startup/folders.h"
#include "startup_test_support.h"

namespace {

const char* const VARIABLES[] = {"TARVIX_A",           "TARVIX_B",           "TARVIX_LONG",
                                 "TARVIX_PERCENT",     "ProgramFiles",       "ProgramW6432",
                                 "CommonProgramFiles", "CommonProgramW6432", "ProgramFiles(x86)"};

struct FolderVariables : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(loadCatalogueOnce());
        clearVariables();
    }
    void TearDown() override { clearVariables(); }
    static void clearVariables() {
        for (const char* name : VARIABLES)
            unsetenv(name);
    }
};

struct Case {
    const char* what;
    std::string text;
    std::string expected; // the folder, or what the refusal names
    int refusal;          // 0, or the catalogue index of the refusal
};

TEST_F(FolderVariables, Expansion) {
    std::string value250 = "C:\\" + std::string(247, 'v');
    setenv("TARVIX_A", "C:\\Alpha", 1);
    setenv("TARVIX_B", "Beta Two", 1);
    setenv("TARVIX_LONG", value250.c_str(), 1);
    setenv("TARVIX_PERCENT", "C:\\50%", 1);
    setenv("ProgramFiles(x86)", "C:\\Program Files (x86)", 1);
    const Case cases[] = {
        {"no variable: unchanged", "C:\\Plain\\Folder", "C:\\Plain\\Folder", 0},
        {"one variable", "%TARVIX_A%\\App", "C:\\Alpha\\App", 0},
        {"two variables", "%TARVIX_A%\\%TARVIX_B%\\x", "C:\\Alpha\\Beta Two\\x", 0},
        {"%% is one percent sign", "C:\\100%%\\a%%%%b", "C:\\100%\\a%%b", 0},
        {"a lone percent sign stays", "C:\\50%off", "C:\\50%off", 0},
        {"a value's percent sign is not read again", "%TARVIX_PERCENT%%TARVIX_B%",
         "C:\\50%Beta Two", 0},
        {"parentheses in a name", "%ProgramFiles(x86)%\\App", "C:\\Program Files (x86)\\App", 0},
        {"undefined", "%TARVIX_UNDEFINED%\\App", "TARVIX_UNDEFINED", CAT_UNDEFINED_VARIABLE},
        {"the second one undefined", "%TARVIX_A%\\%TARVIX_NONE%", "TARVIX_NONE",
         CAT_UNDEFINED_VARIABLE},
        {"260 characters fit", "%TARVIX_LONG%\\" + std::string(9, 'x'),
         value250 + "\\" + std::string(9, 'x'), 0},
        {"261 characters are refused (plain text after)", "%TARVIX_LONG%\\" + std::string(10, 'x'),
         "%TARVIX_LONG%\\" + std::string(10, 'x'), CAT_FOLDER_TOO_LONG},
        {"260 characters ending in a value fit", "C:\\abcdef\\%TARVIX_LONG%",
         "C:\\abcdef\\" + value250, 0},
        {"261 characters are refused (inside a value)", "C:\\abcdefg\\%TARVIX_LONG%",
         "C:\\abcdefg\\%TARVIX_LONG%", CAT_FOLDER_TOO_LONG},
        {"a value that alone overflows", "%TARVIX_LONG%%TARVIX_LONG%", "%TARVIX_LONG%%TARVIX_LONG%",
         CAT_FOLDER_TOO_LONG},
        {"empty text", "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char result[PATH_SIZE];
        EXPECT_EQ(expandFolderVariables(c.text.c_str(), result), c.refusal);
        EXPECT_EQ(std::string(result), c.expected);
    }
}

// A 32-bit program on 64-bit Windows sees the 32-bit folders under ProgramFiles and
// CommonProgramFiles; the native ones are under the W6432 names, defined only there.
TEST_F(FolderVariables, NativeProgramFolders) {
    struct Rule {
        const char* what;
        const char *programFiles, *programW6432, *common, *commonW6432;
        const char* expected; // of "%ProgramFiles%|%CommonProgramFiles%"; null: refused
    } rules[] = {
        {"32-bit Windows", "C:\\Program Files", nullptr, "C:\\Common", nullptr,
         "C:\\Program Files|C:\\Common"},
        {"32-bit program on 64-bit Windows", "C:\\Program Files (x86)", "C:\\Program Files",
         "C:\\Common (x86)", "C:\\Common", "C:\\Program Files|C:\\Common"},
        {"only the W6432 names", nullptr, "C:\\PF", nullptr, "C:\\CF", "C:\\PF|C:\\CF"},
        {"neither", nullptr, nullptr, "C:\\Common", nullptr, nullptr},
    };
    for (const Rule& r : rules) {
        SCOPED_TRACE(r.what);
        clearVariables();
        if (r.programFiles) setenv("ProgramFiles", r.programFiles, 1);
        if (r.programW6432) setenv("ProgramW6432", r.programW6432, 1);
        if (r.common) setenv("CommonProgramFiles", r.common, 1);
        if (r.commonW6432) setenv("CommonProgramW6432", r.commonW6432, 1);
        char result[PATH_SIZE];
        int refusal = expandFolderVariables("%ProgramFiles%|%CommonProgramFiles%", result);
        if (r.expected) {
            EXPECT_EQ(refusal, 0);
            EXPECT_STREQ(result, r.expected);
        } else {
            EXPECT_EQ(refusal, CAT_UNDEFINED_VARIABLE);
            EXPECT_STREQ(result, "ProgramFiles");
        }
    }
    // The rule knows the names as Windows does, without regard to case.
    clearVariables();
    setenv("ProgramW6432", "C:\\PF", 1);
    char result[PATH_SIZE];
    EXPECT_EQ(expandFolderVariables("%PROGRAMFILES%", result), 0);
    EXPECT_STREQ(result, "C:\\PF");
}

// unzipFolder is filled in once; a path the stub found is never read again, and a
// refusal leaves the folder text alone with the message in messageBuffer.
TEST_F(FolderVariables, UnzipFolder) {
    setenv("TARVIX_A", "C:\\Alpha%%", 1);
    textCopy(unzipFolder, "%TARVIX_A%\\App", PATH_SIZE);
    unzipFolderExpanded = 0;
    resolveUnzipFolder();
    EXPECT_STREQ(unzipFolder, "C:\\Alpha%%\\App");
    EXPECT_EQ(unzipFolderExpanded, 1);
    EXPECT_TRUE(expandUnzipFolder());
    EXPECT_STREQ(unzipFolder, "C:\\Alpha%%\\App");

    textCopy(unzipFolder, "%TARVIX_NONE%\\App", PATH_SIZE);
    unzipFolderExpanded = 0;
    resolveUnzipFolder();
    EXPECT_STREQ(unzipFolder, "%TARVIX_NONE%\\App");
    EXPECT_EQ(unzipFolderExpanded, 0);
    EXPECT_FALSE(expandUnzipFolder());
    EXPECT_STREQ(messageBuffer,
                 "The environment variable TARVIX_NONE in the folder name is not defined.");
    EXPECT_STREQ(unzipFolder, "%TARVIX_NONE%\\App");

    textCopy(unzipFolder, "C:\\Found%TARVIX_NONE%", PATH_SIZE);
    unzipFolderExpanded = 1;
    EXPECT_TRUE(expandUnzipFolder());
    EXPECT_STREQ(unzipFolder, "C:\\Found%TARVIX_NONE%");
    unzipFolderExpanded = 0;
    unzipFolder[0] = 0;
}

} // namespace
