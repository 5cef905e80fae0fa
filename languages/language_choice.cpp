#include "language_choice.h"

#include "language_block.h"
#include "pipeline/archive_input.h"
#include "pipeline/crc32.h"
#include "platform/platform.h"
#include "resources/catalogue.h"
#include "resources/resource_stream.h"

const uint32_t SUBLANGUAGE_MASK = 0xFC00;

// "/LANG=code" (or "-LANG=", in any case) at the tail's head: the code, cut at the
// next blank, and the tail moved past it. Null when the tail has no such switch.
static const char* languageSwitch(char** tail) {
    static const char keyword[] = "LANG=";
    char* s = *tail;
    while (*s == ' ')
        s++;
    if (*s != '/' && *s != '-') return nullptr;
    s++;
    for (const char* k = keyword; *k; k++, s++)
        if ((*s & ~0x20) != (*k & ~0x20)) return nullptr;
    const char* code = s;
    while (*s && *s != ' ')
        s++;
    if (*s) *s++ = 0;
    *tail = s;
    return code;
}

static bool codeEqual(const char* entryCode, const char* code) {
    for (uint32_t i = 0; i < sizeof LanguageBlockEntry::code; i++) {
        if ((entryCode[i] | 0x20) != (code[i] | 0x20)) return false;
        if (!code[i]) return true;
    }
    return false;
}

// The entry that names the language id exactly, else one that stands for every
// variant of its primary language (an id without sublanguage bits).
static int servingEntry(const LanguageBlockEntry* entries, int count, uint16_t language) {
    int primary = -1;
    for (int i = 0; i < count; i++)
        for (uint16_t match : entries[i].matches) {
            if (match == language) return i;
            if (match && match == (language & ~SUBLANGUAGE_MASK)) primary = i;
        }
    return primary;
}

// The content is inflated into a zero-filled block with DIALOG_BLOCK_SIZE bytes to
// spare, so that start-up may copy the whole dialog block from the template, which
// comes last. Its CRC stands for the builder's checks of the texts and templates;
// both sizes are 16-bit.
static void loadLanguage(uint32_t blockOffset, const LanguageBlockEntry& entry) {
    uint32_t contentSize = entry.contentSize, streamSize = entry.streamSize;
    uint8_t* stream = static_cast<uint8_t*>(allocZeroed(streamSize));
    uint8_t* content = static_cast<uint8_t*>(allocZeroed(contentSize + DIALOG_BLOCK_SIZE));
    bool loaded = stream && content && seekExactly(archiveFile, blockOffset + entry.streamOffset) &&
                  readFile(archiveFile, stream, streamSize) == int32_t(streamSize) &&
                  inflateResource(stream, streamSize, content, contentSize) &&
                  ~crcRun(~0u, content, contentSize) == entry.contentCrc;
    freeBlock(stream);
    if (!loaded) {
        freeBlock(content);
        return;
    }
    releaseCatalogue();
    catalogueBlock = content;
    indexCatalogue(content, contentSize, PASSWORD_TEMPLATE_BUFFER_SIZE);
    textsUtf8 = 1;
}

char* chooseLanguage(char* commandTail, uint32_t at) {
    const char* code = languageSwitch(&commandTail);
    struct {
        LanguageBlockHeader header;
        LanguageBlockEntry entries[LANGUAGE_LIMIT];
    } block;
    // One read for the header and as many entries as there can be: the streams, the
    // text block and the archive follow them, so only a cut file reads short.
    int32_t got =
        at && seekExactly(archiveFile, at) ? readFile(archiveFile, &block, sizeof block) : 0;
    if (got < int32_t(sizeof block.header)) return commandTail;
    int count = block.header.count;
    if (count > int(LANGUAGE_LIMIT) ||
        got < int32_t(sizeof block.header + count * sizeof block.entries[0]))
        return commandTail;
    int chosen = -1;
    if (code) {
        for (int i = 0; i < count; i++)
            if (codeEqual(block.entries[i].code, code)) chosen = i;
    } else {
        chosen = block.header.fixed < count
                     ? block.header.fixed
                     : servingEntry(block.entries, count, userInterfaceLanguage());
    }
    if (chosen >= 0) loadLanguage(at, block.entries[chosen]);
    return commandTail;
}
