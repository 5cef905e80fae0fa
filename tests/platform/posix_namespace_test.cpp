// The Windows-like namespace of the POSIX layer: drive mapping, case-insensitive
// names, labels, and the file calls' Windows semantics.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/platform.h"
#include "platform/posix/posix_platform.h"

namespace {

struct Namespace : ::testing::Test {
    std::string root;
    void SetUp() override {
        char pattern[] = "/tmp/sfxns.XXXXXX";
        root = mkdtemp(pattern);
        mkdir((root + "/Sub").c_str(), 0777);
        std::ofstream(root + "/Sub/Setup.ZIP") << "zip";
        clearDrives();
        mapDrive('C', root);
    }
    void TearDown() override {
        clearDrives();
        std::system(("rm -rf " + root).c_str());
    }
};

TEST_F(Namespace, PathsMapBothWays) {
    std::string host;
    ASSERT_TRUE(hostPathOf("C:\\Sub\\Setup.ZIP", host));
    EXPECT_EQ(host, root + "/Sub/Setup.ZIP");
    ASSERT_TRUE(hostPathOf("c:/sub/setup.zip", host)); // case and separators as on Windows
    EXPECT_EQ(host, root + "/Sub/Setup.ZIP");
    EXPECT_FALSE(hostPathOf("Q:\\x", host));
    EXPECT_FALSE(hostPathOf("\\\\server\\share\\x", host));
    EXPECT_EQ(windowsPathOf(root + "/Sub/Setup.ZIP"), "C:\\Sub\\Setup.ZIP");
    EXPECT_EQ(windowsPathOf("/usr/bin"), "Z:\\usr\\bin");
    EXPECT_EQ(windowsPathOf(root), "C:\\");
}

// The Windows side is in the ANSI code page, the host in UTF-8: names convert
// both ways, and a host name the code page cannot hold passes unconverted.
TEST_F(Namespace, NamesConvertBetweenCodePageAndUtf8) {
    struct Case {
        uint32_t codePage;
        std::string windows, host;
    } cases[] = {
        {1252, "caf\xe9", "caf\xc3\xa9"},
        {437, "caf\x82", "caf\xc3\xa9"},
        {932, "\x93\xfa\x96\x7b", "\xe6\x97\xa5\xe6\x9c\xac"},
        {1252, "\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x97\xa5\xe6\x9c\xac"}, // no 1252 form
        {1252, "plain", "plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        setCodePage(c.codePage);
        std::string host;
        EXPECT_TRUE(hostPathOf(("C:\\" + c.windows).c_str(), host));
        EXPECT_EQ(host, root + "/" + c.host);
        EXPECT_EQ(windowsPathOf(root + "/" + c.host), "C:\\" + c.windows);
    }
    setCodePage(1252);
    entryNameUtf8 = 1; // a UTF-8 entry's path is a host path already
    std::string host;
    EXPECT_TRUE(hostPathOf("C:\\caf\xc3\xa9", host));
    EXPECT_EQ(host, root + "/caf\xc3\xa9");
    entryNameUtf8 = 0;
}

TEST_F(Namespace, FindCreateAndCurrentFolder) {
    char name[261];
    EXPECT_EQ(findPath("C:\\SUB\\SETUP.ZIP", name), PATH_FILE);
    EXPECT_STREQ(name, "Setup.ZIP"); // the name as the file system has it
    EXPECT_EQ(findPath("C:\\Sub", nullptr), PATH_FOLDER);
    EXPECT_EQ(findPath("C:\\Sub\\", nullptr), PATH_NONE);
    EXPECT_EQ(findPath("C:\\missing", nullptr), PATH_NONE);
    EXPECT_TRUE(createFolder("C:\\Sub\\New"));
    EXPECT_FALSE(createFolder("C:\\Sub\\New")); // exists already
    ASSERT_TRUE(setCurrentFolder("C:\\Sub"));
    char current[261];
    currentFolder(current, sizeof current);
    EXPECT_STREQ(current, "C:\\Sub");
    EXPECT_EQ(findPath("New", nullptr), PATH_FOLDER); // relative to the current folder
    EXPECT_EQ(findPath("\\Sub\\Setup.zip", nullptr), PATH_FILE);
}

TEST_F(Namespace, FilesReadWriteSeek) {
    FileHandle out = createFile("C:\\Sub\\out.bin");
    ASSERT_GT(out, 0);
    EXPECT_EQ(writeFile(out, "hello", 5), 5);
    closeFile(out);
    FileHandle in = openFileRead("C:\\Sub\\OUT.BIN", true);
    ASSERT_GT(in, 0);
    char buffer[8] = {};
    EXPECT_EQ(seekFile(in, 1, SEEK_FROM_START), 1);
    EXPECT_EQ(readFile(in, buffer, 8), 4); // short read at the end, not an error
    EXPECT_STREQ(buffer, "ello");
    closeFile(in);
    EXPECT_EQ(openFileRead("C:\\Sub", true), FILE_ERROR);
    EXPECT_EQ(createFile("C:\\Sub"), FILE_ERROR);
}

TEST_F(Namespace, DrivesAndLabels) {
    std::string label1 = "PKBACK# 001", label2 = "PKBACK# 002";
    addDriveMedium('A', root + "/Sub", &label1);
    addDriveMedium('A', root, &label2);
    EXPECT_EQ(driveType("A:\\"), 2u);
    EXPECT_EQ(driveType("C:\\"), 3u);
    EXPECT_EQ(driveType("Q:\\"), 1u);
    char label[32];
    ASSERT_TRUE(volumeLabel("A:\\", label, sizeof label));
    EXPECT_STREQ(label, "PKBACK# 001");
    EXPECT_EQ(findPath("A:\\Setup.zip", nullptr), PATH_FILE);
    insertMedium('A', 1);
    ASSERT_TRUE(volumeLabel("A:\\", label, sizeof label));
    EXPECT_STREQ(label, "PKBACK# 002");
    EXPECT_EQ(findPath("A:\\Setup.zip", nullptr), PATH_NONE);
}

TEST_F(Namespace, EnvironmentShowsHostPathsInWindowsForm) {
    setenv("SFX_TEST_VALUE", (root + "/Sub").c_str(), 1);
    char value[261];
    EXPECT_EQ(environmentValue("SFX_TEST_VALUE", value, sizeof value), 6u);
    EXPECT_STREQ(value, "C:\\Sub");
    EXPECT_EQ(environmentValue("SFX_TEST_VALUE", value, 4), 7u); // size needed
    unsetenv("SFX_TEST_VALUE");
    EXPECT_EQ(environmentValue("SFX_TEST_VALUE", value, sizeof value), 0u);
}

} // namespace
