// The bounded formatter and text helpers the stub uses instead of a C runtime.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/text.h"

namespace {

// %08lx pads to eight lowercase hex digits, so 0x1234 prints as 00001234; the third call checks
// the extremes of int and unsigned, which must print in full.
TEST(Format, TheConversionsMessagesUse) {
    char out[200];
    formatText(out, sizeof out, "Bad CRC %08lx (should be %08lx).", 0x1234u, 0xCBF43926u);
    EXPECT_STREQ(out, "Bad CRC 00001234 (should be cbf43926).");
    formatText(out, sizeof out, "%d file(s) unzipped successfully", 0);
    EXPECT_STREQ(out, "0 file(s) unzipped successfully");
    formatText(out, sizeof out, "%d|%d|%u|%s|%%", -12, 2147483647, 4294967295u, "x");
    EXPECT_STREQ(out, "-12|2147483647|4294967295|x|%");
    formatText(out, sizeof out, " <%d>", 14);
    EXPECT_STREQ(out, " <14>");
}

// A size of 8 leaves room for 7 characters and the terminator, so the text stops at "Error r";
// bytes 8 to 15 keep their 'Z' fill, and a size of 1 holds only the terminator.
TEST(Format, NeverWritesPastTheDestination) {
    char out[16];
    std::memset(out, 'Z', sizeof out);
    formatText(out, 8, "Error reading %s please", "C:\\a\\very\\long\\path");
    EXPECT_STREQ(out, "Error r");
    for (size_t i = 8; i < sizeof out; i++) EXPECT_EQ(out[i], 'Z');
    formatText(out, 1, "%s", "abc");
    EXPECT_STREQ(out, "");
}

// Copy and append both stop at size minus one: "ab" plus "cdefghij" in 8 bytes gives "abcdefg";
// textStartsWith takes the text first and the prefix second.
TEST(Text, CopyAppendCompare) {
    char out[8];
    textCopy(out, "abcdefghij", sizeof out);
    EXPECT_STREQ(out, "abcdefg");
    textCopy(out, "ab", sizeof out);
    textAppend(out, "cdefghij", sizeof out);
    EXPECT_STREQ(out, "abcdefg");
    EXPECT_TRUE(textEqualNoCase("Setup.EXE", "setup.exe"));
    EXPECT_FALSE(textEqualNoCase("setup", "setup.exe"));
    EXPECT_TRUE(textStartsWith("NOAUTOX", "NOAUTO"));
    EXPECT_FALSE(textStartsWith("NOAUT", "NOAUTO"));
}

// The part after the last separator is returned, but a lone separator at the very start stays in
// the result, and a trailing separator gives an empty part.
TEST(Text, FileNamePart) {
    struct Case {
        const char* path;
        const char* part;
    } cases[] = {
        {"C:\\dir\\setup.exe", "setup.exe"}, {"C:/dir/a.txt", "a.txt"}, {"setup.exe", "setup.exe"},
        {"\\setup.exe", "\\setup.exe"},      {"", ""},                  {"C:\\dir\\", ""},
    };
    for (const Case& c : cases) EXPECT_STREQ(fileNamePart(c.path), c.part) << c.path;
}

} // namespace
