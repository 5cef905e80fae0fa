// The command tail: the program name cut off, "-info", and the unattended-mode
// switch with its prefix rules, in-place upper-casing and folder argument.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/silent.h"
#include "platform/text.h"
#include "startup/command_line.h"
#include "startup/password_file.h"
#include "startup_test_support.h"

namespace {

TEST(CommandLine, TheProgramNameIsCutOff) {
    struct Case {
        const char *line, *tail;
    } cases[] = {
        {"\"C:\\My Files\\setup.exe\" /auto", " /auto"}, // the blank after the quote stays
        {"\"C:\\My Files\\setup.exe\"", ""},
        {"setup.exe", ""},
        {"setup.exe /auto C:\\x", "/auto C:\\x"},
        {"setup.exe  two blanks", " two blanks"},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::vector<char> line(c.line, c.line + strlen(c.line) + 1);
        EXPECT_STREQ(commandTailOf(line.data()), c.tail) << c.line;
    }
}

TEST(CommandLine, InfoSwitch) {
    struct Case {
        const char* tail;
        bool found;
    } cases[] = {{"-info", true}, {" x-infox", true}, {"/auto -info", true}, {"-INFO", false},
                 {"/info", false}, {"-inf", false}, {"", false}};
    for (const Case& c : cases) EXPECT_EQ(hasInfoSwitch(c.tail), c.found) << c.tail;
}

struct SwitchCase {
    const char* tail;
    int autoBefore;
    int autoAfter;
    std::string folderAfter; // the folder before is "BEFORE"
    const char* tailAfter;   // the tail as the parse leaves it; null: unchanged
};

TEST(CommandLine, UnattendedModeSwitch) {
    ASSERT_TRUE(loadCatalogueOnce());
    std::string longFolder(260, 'f'), tooLong(261, 'f');
    const SwitchCase cases[] = {
        {"", 0, 0, "BEFORE", nullptr},
        {"no switch here", 1, 1, "BEFORE", nullptr},
        {"/AUTO", 0, 1, "BEFORE", nullptr},
        {"-aUtO", 0, 1, "BEFORE", "-AUTO"},
        {"/auto   ", 0, 1, "BEFORE", nullptr},
        {"/NOAUTO", 1, 0, "BEFORE", nullptr},
        {"-noauto", 1, 0, "BEFORE", "-NOAUTO"},
        {"/aut", 0, 0, "BEFORE", "/aut"}, // shorter than AUTO: nothing, not even upper-cased
        {"/", 1, 1, "BEFORE", nullptr},
        {"/NOAUTOMATIC", 1, 0, "BEFORE", nullptr},
        {"/autox", 0, 1, "X", "/AUTOX"}, // the glued letter was upper-cased with the word
        {"/AUTO \"C:\\My Folder\" later", 0, 1, "C:\\My Folder", nullptr},
        {"/auto   \"c:\\x y\"", 0, 1, "c:\\x y", nullptr},
        {"/AUTO C:\\a b c", 0, 1, "C:\\a b c", nullptr},
        {"/AUTO \"unterminated", 0, 1, "unterminated", nullptr},
        {"/autoc:\\x", 0, 1, "C\x1A\\X", nullptr}, // ":" lost bit 0x20 too
        {"/NOAUTO /AUTO", 1, 0, "BEFORE", nullptr},
        {"C:/path -auto", 0, 0, "BEFORE", "C:/PATH -auto"}, // "/" in a path is the switch
        {"x-autorun", 0, 1, "RUN", "x-AUTORUN"},
        {"/autoxyz", 0, 1, "XYZ", nullptr},
        {"/BLAH /AUTO", 0, 0, "BEFORE", "/BLAH /AUTO"},
    };
    for (const SwitchCase& c : cases) {
        std::vector<char> tail(c.tail, c.tail + strlen(c.tail) + 1);
        autoMode = c.autoBefore;
        textCopy(unzipFolder, "BEFORE", PATH_SIZE);
        parseCommandLine(tail.data());
        EXPECT_EQ(autoMode, c.autoAfter) << c.tail;
        EXPECT_EQ(std::string(unzipFolder), c.folderAfter) << c.tail;
        if (c.tailAfter) {
            EXPECT_STREQ(tail.data(), c.tailAfter) << c.tail;
        }
    }
    // A folder argument longer than a path is refused whole; one of 260 fits.
    for (const std::string& f : {longFolder, tooLong}) {
        std::string text = "/AUTO \"" + f + "\"";
        std::vector<char> tail(text.begin(), text.end());
        tail.push_back(0);
        textCopy(unzipFolder, "BEFORE", PATH_SIZE);
        parseCommandLine(tail.data());
        EXPECT_EQ(std::string(unzipFolder), f.size() <= 260 ? f : "BEFORE");
        EXPECT_EQ(autoMode, 1);
    }
}

// The password file switch stands first and names a path without changing the
// tail; the unattended-mode switch after it reads as it would alone. Anywhere
// else it is no switch of its own.
TEST(CommandLine, PasswordFileSwitch) {
    ASSERT_TRUE(loadCatalogueOnce());
    struct Case {
        const char* tail;
        const char* path; // null: no file named
        int autoAfter, silentAfter;
        const char* folderAfter;
        const char* tailAfter; // null: unchanged
    } cases[] = {
        {"/PASSWORDFILE=C:\\pw.txt /AUTO C:\\out", "C:\\pw.txt", 1, 0, "C:\\out", nullptr},
        {"/passwordfile=c:\\pw.txt /auto c:\\x", "c:\\pw.txt", 1, 0, "c:\\x",
         "/passwordfile=c:\\pw.txt /AUTO c:\\x"},
        {"/PasswordFile=\"C:\\My Keys\\pw.txt\" /SILENT \"D:\\x y\"", "C:\\My Keys\\pw.txt", 1, 1,
         "D:\\x y", nullptr},
        {"-PASSWORDFILE=C:/k/pw-1 -auto", "C:/k/pw-1", 1, 0, "BEFORE",
         "-PASSWORDFILE=C:/k/pw-1 -AUTO"},
        {"/PASSWORDFILE=pw", "pw", 0, 0, "BEFORE", nullptr},
        {"/PASSWORDFILE=pw /NOAUTO", "pw", 0, 0, "BEFORE", nullptr},
        {"/PASSWORDFILE=\"pw\"/AUTO", "pw", 1, 0, "BEFORE", nullptr},
        {"/PASSWORDFILE= /AUTO", "", 1, 0, "BEFORE", nullptr},
        {"/PASSWORDFILE=\"unterminated /AUTO", "unterminated /AUTO", 0, 0, "BEFORE", nullptr},
        // Not the switch: the word is upper-cased as before ("=" loses bit 0x20 too).
        {"/PASSWORDFILEX=pw /AUTO", nullptr, 0, 0, "BEFORE", "/PASSWORDFILEX\x1DPW /AUTO"},
        {"/PASSWORDFILE", nullptr, 0, 0, "BEFORE", nullptr},
        {"/AUTO C:\\x /PASSWORDFILE=pw", nullptr, 1, 0, "C:\\x /PASSWORDFILE=pw", nullptr},
    };
    for (const Case& c : cases) {
        std::vector<char> tail(c.tail, c.tail + strlen(c.tail) + 1);
        autoMode = silentMode = passwordFileNamed = 0;
        passwordFilePath[0] = 0;
        textCopy(unzipFolder, "BEFORE", PATH_SIZE);
        parseCommandLine(tail.data());
        EXPECT_EQ(passwordFileNamed, c.path ? 1 : 0) << c.tail;
        EXPECT_STREQ(passwordFilePath, c.path ? c.path : "") << c.tail;
        EXPECT_EQ(autoMode, c.autoAfter) << c.tail;
        EXPECT_EQ(silentMode, c.silentAfter) << c.tail;
        EXPECT_EQ(std::string(unzipFolder), c.folderAfter) << c.tail;
        EXPECT_STREQ(tail.data(), c.tailAfter ? c.tailAfter : c.tail) << c.tail;
    }
    autoMode = silentMode = passwordFileNamed = 0;
}

} // namespace
