// The default folder (TMP, TEMP, the Windows folder's TEMP), the "." rule, the
// double-byte check and the trailing-backslash helpers.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "platform/text.h"
#include "startup/folders.h"
#include "startup_test_support.h"

namespace {

// Each test gets a new host folder served as drive C, with TMP, TEMP and the Windows folder path
// cleared and code page 1252 set; TearDown resets the same things and deletes the folder, so no
// case sees another test's environment or files.
struct Folders : ::testing::Test {
    std::string root; // host folder served as C:
    void SetUp() override {
        ASSERT_TRUE(loadCatalogueOnce());
        // mkdtemp rewrites the XXXXXX in place, so the pattern has to be a writable array rather
        // than a string literal.
        char pattern[] = "/tmp/sfxfolders.XXXXXX";
        root = mkdtemp(pattern);
        // Drives mapped by earlier tests are cleared first, so C is the only drive the code under
        // test can reach.
        clearDrives();
        mapDrive('C', root);
        unsetenv("TMP");
        unsetenv("TEMP");
        setWindowsFolderPath("");
        setCodePage(1252);
    }
    void TearDown() override {
        unsetenv("TMP");
        unsetenv("TEMP");
        setWindowsFolderPath("");
        setCodePage(1252);
        clearDrives();
        std::system(("rm -rf '" + root + "'").c_str());
    }
    // The check runs on the host side, relative to root: "WIN/TEMP" stands for C:\WIN\TEMP.
    bool isFolder(const std::string& relative) {
        struct stat st;
        return stat((root + "/" + relative).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
};

// Each variable: null leaves it unset.
struct DefaultCase {
    const char* what;
    const char *tmp, *temp, *windows;
    const char* result; // null: no default, the target is left alone
};

TEST_F(Folders, DefaultTempFolder) {
    // "C:\" is 3 characters, so tmp260 is 3 + 257 = 260 and tmp261 is one more; win249 is 3 + 246
    // = 249 and win250 is 250.
    std::string tmp260 = "C:\\" + std::string(257, 't'), tmp261 = tmp260 + "t";
    std::string win249 = "C:\\" + std::string(246, 'w'), win250 = win249 + "w";
    // The host folders behind win249 and win250 are made, so both Windows folders exist and only
    // their length decides the outcome.
    mkdir((root + "/" + std::string(246, 'w')).c_str(), 0777);
    mkdir((root + "/" + std::string(247, 'w')).c_str(), 0777);
    mkdir((root + "/WIN").c_str(), 0777);
    mkdir((root + "/FILEWIN").c_str(), 0777);
    // TEMP is a plain file here, so the Windows folder's TEMP can be neither used nor created, and
    // no default is given.
    std::ofstream(root + "/FILEWIN/TEMP") << "a file";
    const DefaultCase cases[] = {
        {"TMP with a trailing backslash", "C:\\Tmp\\", "C:\\Temp", "C:\\WIN", "C:\\Tmp"},
        {"TMP the root of a drive", "C:\\", nullptr, nullptr, "C:\\"},
        {"TMP missing folder is taken as it is", "C:\\nowhere", nullptr, nullptr, "C:\\nowhere"},
        {"TMP empty, TEMP set", "", "C:\\Temp", nullptr, "C:\\Temp"},
        {"TMP unset, TEMP set", nullptr, "C:\\Temp\\", nullptr, "C:\\Temp"},
        {"both unset: the Windows folder's TEMP", nullptr, nullptr, "C:\\WIN", "C:\\WIN\\TEMP"},
        {"a Windows folder in a root", nullptr, nullptr, "C:\\", "C:\\TEMP"},
        {"a file named TEMP", nullptr, nullptr, "C:\\FILEWIN", nullptr},
        {"no Windows folder at all", nullptr, nullptr, nullptr, nullptr},
        {"TMP of 260 characters", tmp260.c_str(), nullptr, nullptr, tmp260.c_str()},
        {"TMP of 261 characters is skipped", tmp261.c_str(), "C:\\Temp", nullptr, "C:\\Temp"},
        {"a Windows folder of 249 characters", nullptr, nullptr, win249.c_str(),
         nullptr}, // filled in below
        {"a Windows folder of 250 characters is skipped", nullptr, nullptr, win250.c_str(), nullptr},
    };
    std::string win249Temp = win249 + "\\TEMP";
    for (const DefaultCase& c : cases) {
        SCOPED_TRACE(c.what);
        c.tmp ? setenv("TMP", c.tmp, 1) : unsetenv("TMP");
        c.temp ? setenv("TEMP", c.temp, 1) : unsetenv("TEMP");
        setWindowsFolderPath(c.windows ? c.windows : "");
        // The target starts as "UNTOUCHED", so a refused case shows whether anything was written
        // to it.
        char target[PATH_SIZE] = "UNTOUCHED";
        // The 249-character case is recognised by pointer identity with win249.c_str(), which no
        // other case uses; its result is win249 followed by "\TEMP".
        const char* want = c.windows == win249.c_str() ? win249Temp.c_str() : c.result;
        EXPECT_EQ(defaultTempFolder(target), want != nullptr);
        EXPECT_STREQ(target, want ? want : "UNTOUCHED");
    }
    // The "both unset" case had to create C:\WIN\TEMP on the host.
    EXPECT_TRUE(isFolder("WIN/TEMP")); // created when missing
}

TEST_F(Folders, DoubleByteCharactersHidingASeparator) {
    // 0x83 0x5C is one character in code page 932 whose second byte is "\".
    const char* hidden = "C:\\\x83\\dir";
    struct Case {
        unsigned codePage;
        const char* path;
        bool unsupported;
    } cases[] = {{932, hidden, true},        {932, "C:\\\x83\x41/x", false}, {936, "C:\\\x81/", true},
                 {949, "C:\\\xB0\xA1", false}, {950, "\xA4\\", true},         {1252, hidden, false},
                 {932, "", false},            {932, nullptr, false}};
    for (const Case& c : cases) {
        // The code page sets which bytes start a double-byte character; under 1252 the same bytes
        // hold no hidden separator.
        setCodePage(c.codePage);
        EXPECT_EQ(hasUnsupportedChars(c.path), c.unsupported) << c.codePage;
    }
    // Such a TMP is skipped and TEMP is tried.
    setCodePage(932);
    setenv("TMP", hidden, 1);
    setenv("TEMP", "C:\\Temp", 1);
    char target[PATH_SIZE] = "";
    EXPECT_TRUE(defaultTempFolder(target));
    EXPECT_STREQ(target, "C:\\Temp");
}

TEST_F(Folders, TheDotRule) {
    // Only a lone "." becomes the current folder, here C:\; "..", ".\" and "x" are kept as
    // written.
    setCurrentFolder("C:\\");
    struct Case {
        const char *folder, *result;
    } cases[] = {{".", "C:\\"}, {"..", ".."}, {".\\", ".\\"}, {"x", "x"}};
    for (const Case& c : cases) {
        textCopy(unzipFolder, c.folder, PATH_SIZE);
        resolveUnzipFolder();
        EXPECT_STREQ(unzipFolder, c.result) << c.folder;
    }
    setenv("TMP", "C:\\Tmp", 1);
    // An empty folder falls back to the default temp folder, here TMP.
    unzipFolder[0] = 0;
    resolveUnzipFolder();
    EXPECT_STREQ(unzipFolder, "C:\\Tmp");
}

TEST(FolderText, TrailingBackslashes) {
    struct Case {
        const char *path, *stripped, *appended;
    } cases[] = {
        {"", "", "\\"},          {"a", "a", "a\\"},         {"a\\", "a\\", "a\\"},
        {"ab\\", "ab", "ab\\"},  {"C:\\", "C:\\", "C:\\"}, {"C:\\x\\\\", "C:\\x\\\\", "C:\\x\\\\"},
        {"C:\\x/", "C:\\x/", "C:\\x/"}, {"\\\\", "\\\\", "\\\\"}, {"C:\\dir\\", "C:\\dir", "C:\\dir\\"},
    };
    // The text is copied again before each helper, so both start from the same path. In the table,
    // stripping leaves a root ("C:\"), a single letter before the backslash ("a\") and a doubled
    // backslash unchanged, and appending adds nothing after "\" or "/".
    for (const Case& c : cases) {
        char text[PATH_SIZE];
        textCopy(text, c.path, PATH_SIZE);
        stripTrailingBackslash(text);
        EXPECT_STREQ(text, c.stripped) << c.path;
        textCopy(text, c.path, PATH_SIZE);
        appendBackslash(text, PATH_SIZE);
        EXPECT_STREQ(text, c.appended) << c.path;
    }
    // The buffer holds three characters and the terminator, so there is no room for a backslash
    // and the text stays "abc".
    char full[4] = "abc"; // no room: nothing is written past the buffer
    appendBackslash(full, sizeof full);
    EXPECT_STREQ(full, "abc");
}

} // namespace
