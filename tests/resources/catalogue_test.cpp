// The message catalogue as start-up loads it: the layout of the inflated block, the
// texts against their readable source, the OEM to ANSI step over the texts only, and
// the header error for a stream that would run past the block.
#include <gtest/gtest.h>
#include <string.h>

#include <fstream>
#include <string>
#include <vector>

#include "catalogue_streams.h"
#include "pipeline/abort.h"
#include "pipeline/archive_input.h"
#include "posix_platform.h"
#include "resource_test_support.h"
#include "resources/catalogue.h"
#include "resources/resource_stream.h"

namespace {

const char HEADER_ERROR[] =
    "Tarvix Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";

class Catalogue : public ::testing::Test {
  protected:
    void SetUp() override { prepareEngine(); }
    void TearDown() override { releaseCatalogue(); }
    const uint8_t* block() { return reinterpret_cast<const uint8_t*>(catalogueText(0)); }
};

// The texts as messages.txt gives them, escapes resolved.
std::vector<std::string> sourceTexts() {
    std::ifstream in(MESSAGES_SOURCE);
    std::vector<std::string> texts;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        size_t blank = line.find(' ');
        if (texts.size() == CAT_MAIN_DIALOG) texts.push_back(""); // the template's entry
        EXPECT_EQ(std::stoul(line.substr(0, blank)), texts.size()) << line;
        std::string raw = blank == std::string::npos ? "" : line.substr(blank + 1), text;
        for (size_t i = 0; i < raw.size(); i++) {
            if (raw[i] == '\\' && i + 1 < raw.size()) {
                text += raw[i + 1] == 'n' ? '\n' : raw[i + 1];
                i++;
            } else {
                text += raw[i];
            }
        }
        texts.push_back(text);
    }
    return texts;
}

// Runs the loader over stream under an armed checkpoint; the unwind code, 0 when
// the load completed.
int loadUnderCheckpoint(const std::vector<uint8_t>& stream) {
    int code = ARM_ABORT_CHECKPOINT();
    if (code == 0) loadCatalogueFrom(stream.data(), uint32_t(stream.size()));
    return code;
}

TEST_F(Catalogue, BlockHoldsContentThenZerosThenCanary) {
    loadCatalogue();
    ASSERT_EQ(CATALOGUE_CONTENT_SIZE - catalogueOffsets[CAT_MAIN_DIALOG], 650u);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(catalogueText(CAT_MAIN_DIALOG)),
              block() + catalogueOffsets[CAT_MAIN_DIALOG]);
    const uint8_t* dialog = block() + catalogueOffsets[CAT_MAIN_DIALOG];
    EXPECT_EQ(std::vector<uint8_t>(dialog, dialog + 4),
              (std::vector<uint8_t>{0xC4, 0x00, 0xC8, 0x90}))
        << "the template's style must arrive unconverted";
    size_t firstNonZero = 0;
    for (size_t i = CATALOGUE_CONTENT_SIZE; i < CATALOGUE_ROOM && !firstNonZero; i++)
        if (block()[i]) firstNonZero = i;
    EXPECT_EQ(firstNonZero, 0u) << "bytes after the content up to 5616 must be zero";
    EXPECT_EQ(block()[5617], 0xDE);
    EXPECT_EQ(block()[5618], 0xAD);
}

TEST_F(Catalogue, EveryTextEqualsItsSourceAndFollowsThePreviousOne) {
    loadCatalogue();
    std::vector<std::string> texts = sourceTexts();
    ASSERT_EQ(texts.size(), size_t(CAT_PASSWORD_DIALOG));
    // The texts in index order, the template's entry left out, then the template.
    const char* expectedStart = catalogueText(0);
    for (int i = 0; i < CAT_PASSWORD_DIALOG; i++) {
        if (i == CAT_MAIN_DIALOG) continue;
        EXPECT_EQ(catalogueText(i), expectedStart) << "entry " << i;
        EXPECT_EQ(std::string(catalogueText(i)), texts[i]) << "entry " << i;
        expectedStart = catalogueText(i) + strlen(catalogueText(i)) + 1;
    }
    EXPECT_EQ(expectedStart, catalogueText(CAT_MAIN_DIALOG));
}

TEST_F(Catalogue, TextsHoldNoCarriageReturn) {
    loadCatalogue();
    const uint8_t* texts = block();
    for (uint32_t i = 0; i < catalogueOffsets[CAT_MAIN_DIALOG]; i++)
        EXPECT_NE(texts[i], '\r') << "offset " << i;
    EXPECT_STREQ(catalogueText(CAT_INCOMPLETE),
                 "This is an incomplete self-extractor;\nplease re-create the file and try again.");
}

TEST_F(Catalogue, OemBytesOfTheTextsAreConvertedAndTemplateBytesAreNot) {
    // A hand-made catalogue: code page 437 bytes as the first text, the other texts
    // empty, and the same bytes at the start of the template; only the first are a text.
    const uint8_t oem[] = {0x82, 0x81, 0xE1, 0xC4};
    std::vector<uint8_t> content(oem, oem + 4);
    content.resize(content.size() + CAT_PASSWORD_DIALOG - 1, 0); // 54 texts' terminators
    size_t textPart = content.size();
    content.insert(content.end(), oem, oem + 4);
    ASSERT_EQ(loadUnderCheckpoint(storedBlock(content)), 0);
    ASSERT_EQ(catalogueOffsets[CAT_MAIN_DIALOG], textPart);
    EXPECT_EQ(std::vector<uint8_t>(block(), block() + 4),
              (std::vector<uint8_t>{0xE9, 0xFC, 0xDF, '-'}));
    EXPECT_EQ(std::vector<uint8_t>(block() + textPart, block() + textPart + 4),
              std::vector<uint8_t>(oem, oem + 4));
}

struct SizeCase {
    uint32_t inflatedSize;
    bool loads;
};

TEST_F(Catalogue, ContentThatWouldReachTheCanaryIsTheHeaderError) {
    const SizeCase cases[] = {
        {CATALOGUE_ROOM - 1, true},  {CATALOGUE_ROOM, true}, // the last byte before the canary
        {CATALOGUE_ROOM + 1, false},                         // would overwrite 0xDE
        {CATALOGUE_ROOM + 2, false}, {100000, false},        // several windows' worth
    };
    for (const SizeCase& c : cases) {
        std::vector<uint8_t> content(c.inflatedSize, 'A');
        content[c.inflatedSize - 1] = 'Z';
        int boxesBefore = boxCount();
        int code = loadUnderCheckpoint(deflateRaw(content));
        if (c.loads) {
            EXPECT_EQ(code, 0) << c.inflatedSize;
            EXPECT_EQ(boxCount(), boxesBefore);
            EXPECT_EQ(block()[c.inflatedSize - 1], 'Z');
            EXPECT_EQ(block()[5617], 0xDE);
            EXPECT_EQ(block()[5618], 0xAD);
            releaseCatalogue();
        } else {
            EXPECT_EQ(code, ABORT_FAILED) << c.inflatedSize;
            EXPECT_EQ(boxCount(), boxesBefore + 1);
            EXPECT_EQ(lastBoxText(), HEADER_ERROR);
            EXPECT_EQ(lastBoxCaption(), "Tarvix Self-Extractor");
        }
    }
}

TEST_F(Catalogue, InflationIntoABlockNeverWritesPastIt) {
    std::vector<uint8_t> content(3000);
    for (size_t i = 0; i < content.size(); i++)
        content[i] = uint8_t(i * 7);
    for (size_t size : {size_t(1), size_t(600), size_t(2999)}) {
        GuardedBuffer buffer(size, 0);
        std::vector<uint8_t> stream = deflateRaw(content);
        EXPECT_FALSE(
            inflateResource(stream.data(), uint32_t(stream.size()), buffer.data(), uint32_t(size)));
        EXPECT_TRUE(buffer.guardIntact()) << size;
        EXPECT_EQ(memcmp(buffer.data(), content.data(), size), 0) << "output is cut, not lost";
    }
}

TEST_F(Catalogue, AStreamCutShortNeverReachesTheArchive) {
    // After a run, the pump may still count bytes of a skipped entry; a resource
    // stream that runs dry must not take them from the archive.
    std::vector<uint8_t> content(4000, 'q');
    std::vector<uint8_t> stream = deflateRaw(content);
    stream.resize(stream.size() / 2);
    inputRemaining = 5000;
    std::vector<uint8_t> block(CATALOGUE_ROOM);
    int code = ARM_ABORT_CHECKPOINT();
    if (code == 0)
        inflateResource(stream.data(), uint32_t(stream.size()), block.data(), CATALOGUE_ROOM);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(inputRemaining, 5000u);
    EXPECT_EQ(inputFromMemory, 0) << "the archive is the source again";
    inputRemaining = 0;
}

} // namespace
