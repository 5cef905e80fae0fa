// The native OEM to ANSI step (code page 437 to 1252), checked against the C
// library's own converter wherever 1252 has the character, and for its look-alikes
// where it has not.
#include <gtest/gtest.h>
#include <iconv.h>

#include "platform/platform.h"

namespace {

// Runs one byte through oemToAnsi with a length of 1, in place, and returns the result.
uint8_t converted(uint8_t oem) {
    char c = char(oem);
    oemToAnsi(&c, 1);
    return uint8_t(c);
}

// iconv fails for bytes that have no exact 1252 form; those bytes are skipped here and left to the
// look-alike test, while every byte below 0x80 must convert.
TEST(OemToAnsi, AgreesWithTheSystemConverterWhereAnExactMappingExists) {
    iconv_t cd = iconv_open("CP1252", "CP437");
    ASSERT_NE(cd, iconv_t(-1)) << "the C library lacks code page 437 or 1252";
    int exact = 0;
    for (int b = 0; b < 256; b++) {
        char in = char(b), out = 0;
        char* inPointer = &in;
        char* outPointer = &out;
        size_t inLeft = 1, outLeft = 1;
        // Calling iconv with null buffers resets its state, so a failed byte cannot affect the
        // next one.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &inPointer, &inLeft, &outPointer, &outLeft) == size_t(-1)) {
            EXPECT_GE(b, 0x80) << "ASCII must convert";
            continue;
        }
        exact++;
        EXPECT_EQ(converted(uint8_t(b)), uint8_t(out)) << "OEM byte " << b;
    }
    iconv_close(cd);
    // At least 178 exact mappings must exist: the 128 ASCII bytes and at least 50 high ones.
    EXPECT_GE(exact, 128 + 50) << "the control must cover the Latin letters";
}

// Each byte that has no 1252 form must map to the single byte listed beside it.
TEST(OemToAnsi, CharactersMissingFrom1252BecomeLookAlikes) {
    const struct {
        uint8_t oem, ansi;
    } cases[] = {
        {0xC4, '-'}, {0xCD, '-'}, {0xB3, '|'},  {0xBA, '|'},  {0xDA, '+'}, {0xCE, '+'}, {0xE0, 'a'},
        {0xE4, 'S'}, {0xF3, '<'}, {0xA9, 0xAC}, {0xF9, 0xB7}, {0xB1, '?'}, {0xDB, '?'}, {0xFE, '?'},
    };
    for (auto c : cases)
        EXPECT_EQ(converted(c.oem), c.ansi) << "OEM byte " << int(c.oem);
}

// A length of 3 converts only the first three bytes: both 0x82 become 0xE9 and 't' is unchanged,
// while the last 0x82 lies past the length and stays as it is.
TEST(OemToAnsi, ConvertsExactlyTheGivenLength) {
    char text[] = "\x82t\x82\n\x82";
    oemToAnsi(text, 3);
    EXPECT_STREQ(text, "\xE9t\xE9\n\x82");
}

} // namespace
