#include "record_writer.h"

#include <cstring>
#include <string>

#include "pipeline/crc32.h"
#include "refusal.h"
#include "startup/process_state.h"

namespace {

struct TextLimit {
    const char* option;
    std::string BuildSettings::*text;
    size_t limit; // characters, without the terminator
};

// In their order in the block; the reserved string has only the block's limit.
const TextLimit textLimits[] = {
    {"--folder", &BuildSettings::defaultFolder, 260},
    {"--reserved", &BuildSettings::reserved, TEXT_BLOCK_LIMIT},
    {"--prompt", &BuildSettings::startupPrompt, 513},
    {"--caption", &BuildSettings::customCaption, 64},
    {"--info", &BuildSettings::infoText, 511},
};

} // namespace

Bytes buildTextBlock(const BuildSettings& settings) {
    Bytes block;
    for (const TextLimit& t : textLimits) {
        const std::string& text = settings.*(t.text);
        if (text.size() > t.limit)
            refuse(std::string(t.option) + " is " + std::to_string(text.size()) +
                   " characters long; the limit is " + std::to_string(t.limit));
        block.insert(block.end(), text.begin(), text.end());
        block.push_back(0);
    }
    if (settings.installer) {
        if (settings.runCommand.size() > INSTALLER_COMMAND_SIZE - 1)
            refuse("--run is " + std::to_string(settings.runCommand.size()) +
                   " characters long; the limit is " + std::to_string(INSTALLER_COMMAND_SIZE - 1));
        block.insert(block.end(), settings.runCommand.begin(), settings.runCommand.end());
        block.push_back(0);
    }
    if (block.size() > TEXT_BLOCK_LIMIT)
        refuse("the text block is " + std::to_string(block.size()) +
               " bytes long (its strings with their terminators); the limit is " +
               std::to_string(TEXT_BLOCK_LIMIT));
    return block;
}

void writeRecord(Bytes& image, size_t recordOffset, const SfxConfigRecord& fields) {
    SfxConfigRecord record = fields;
    std::memcpy(record.signature, SFX_RECORD_SIGNATURE, 8);
    record.stubCrc = 0;
    std::memcpy(&image[recordOffset], &record, sizeof record); // the host is little-endian too
}

uint32_t computeStubCrc(const Bytes& image, size_t recordOffset) {
    SfxConfigRecord record;
    std::memcpy(&record, &image[recordOffset], sizeof record);
    uint32_t end = record.archiveOffset;
    if (end > image.size()) refuse("the stub's headers lie outside the region the stub CRC covers");
    uint32_t start = stubCrcStart(image.data(), end, record.flags);
    size_t field = recordOffset + offsetof(SfxConfigRecord, stubCrc);
    if (start > end || end > image.size())
        refuse("the stub's headers lie outside the region the stub CRC covers");
    Bytes region(image.begin() + start, image.begin() + end);
    for (size_t at = field; at < field + 4; at++)
        if (at >= start && at < end) region[at - start] = 0;
    buildCrcTable();
    crcValue = 0xFFFFFFFF;
    crcUpdate(region.data(), uint32_t(region.size()));
    return ~crcValue;
}
