#include "config_record.h"

#include <string.h>

#include "pe_format.h"
#include "pipeline/abort.h"
#include "pipeline/archive_input.h"
#include "platform/text.h"
#include "process_state.h"

SfxConfigRecord configRecord = {
    {0x52, 0x51, 0x58, 0x01, 0x73, 0x66, 0x78, 0x02}, 0, 0, 0, 0, 0, 0, 0, {0}, 0, 8, {0}, 0};

uint32_t localHeaderSig, centralHeaderSig, endRecordSig, spanMarkerSig, tempSpanMarkerSig;

// Only the tails are stored, and they are read through a volatile pointer so that
// the compiler cannot fold "P" and a tail into a signature constant in the code.
static const uint8_t signatureTails[5][3] = {
    {'K', 3, 4}, {'K', 1, 2}, {'K', 5, 6}, {'K', 7, 8}, {'K', '0', '0'}};

static uint32_t assemble(int index) {
    const volatile uint8_t* tail = signatureTails[index];
    return 'P' | uint32_t(tail[0]) << 8 | uint32_t(tail[1]) << 16 | uint32_t(tail[2]) << 24;
}

void assembleSignatures() {
    localHeaderSig = assemble(0);
    centralHeaderSig = assemble(1);
    endRecordSig = assemble(2);
    spanMarkerSig = assemble(3);
    tempSpanMarkerSig = assemble(4);
}

uint32_t stubCrcStart(const uint8_t* image, uint32_t size, uint32_t flags) {
    if (!(flags & SFXF_CRC_AFTER_HEADERS) || size < PE_OFFSET_FIELD + 4) return 0;
    uint32_t peOffset;
    memcpy(&peOffset, image + PE_OFFSET_FIELD, 4);
    // Headers that lie outside the region read as PE32; the start then lies
    // past the region too, and nothing is summed.
    uint16_t magic = PE32_MAGIC;
    if (peOffset < size && size - peOffset >= PE_OPTIONAL_HEADER + 2)
        memcpy(&magic, image + peOffset + PE_OPTIONAL_HEADER, 2);
    return peOffset + peHeadersSize(magic);
}

// Copies one string of the block and returns the start of the next one. Strings
// longer than their buffer are cut; a block without enough terminators reads as
// empty strings from its end on, never past it.
static const char* takeString(const char* from, const char* end, char* destination, uint32_t size) {
    uint32_t n = 0;
    while (from + n < end && from[n])
        n++;
    if (destination) {
        uint32_t keep = n < size - 1 ? n : size - 1;
        memcpy(destination, from, keep);
        destination[keep] = 0;
    }
    return from + n < end ? from + n + 1 : end;
}

void readTextBlock() {
    if (configRecord.textBlockOffset == 0) return;
    uint32_t length = configRecord.archiveOffset - configRecord.textBlockOffset;
    if (spannedArchive) changeDisk(1, 1);
    if (configRecord.archiveOffset < configRecord.textBlockOffset || length > TEXT_BLOCK_LIMIT)
        showHeaderCorrupt();
    char block[TEXT_BLOCK_LIMIT];
    if (!seekExactly(archiveFile, configRecord.textBlockOffset) ||
        readFile(archiveFile, block, length) != int32_t(length))
        showHeaderCorrupt();
    const char* end = block + length;
    const char* p = takeString(block, end, unzipFolder, PATH_SIZE);
    p = takeString(p, end, nullptr, 0);
    char prompt[STARTUP_PROMPT_SIZE];
    p = takeString(p, end, prompt, STARTUP_PROMPT_SIZE);
    if (prompt[0]) {
        startupPrompt = static_cast<char*>(allocZeroed(STARTUP_PROMPT_SIZE));
        if (startupPrompt) textCopy(startupPrompt, prompt, STARTUP_PROMPT_SIZE);
    }
    p = takeString(p, end, (configRecord.flags & SFXF_CAPTION) ? customCaption : nullptr,
                   CAPTION_SIZE);
    p = takeString(p, end, infoText, INFO_TEXT_SIZE);
    if (configRecord.flags & SFXF_INSTALLER)
        takeString(p, end, installerCommand, INSTALLER_COMMAND_SIZE);
}

uint32_t installerFlags() {
    return (configRecord.flags & SFXF_INSTALLER) ? configRecord.flags : 0;
}
